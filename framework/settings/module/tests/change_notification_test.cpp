// Change notification: subscribers are called on task threads for matching changes, an overlay
// section is raised for its own path and for the settings path it stands for, a subscription
// ended during a raise is skipped, a throwing subscriber is logged and passed over, and nobody
// raises the plain signal.
#include "framework/settings/module/tests/module_host.h"

#include "framework/core/handles/handle.h"
#include "framework/tasks/tests/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zel::settings {
namespace {

using text_recorder = test_support::recorder<std::pair<std::wstring, DWORD>>;
using value_recorder = test_support::recorder<std::pair<std::wstring, settings_lite::Value>>;

// The module is only referenced here and comes from the test host, so subscriptions and stored
// values must be kept apart by each test. The unique location does that.
class ChangeNotification : public ::testing::Test {
protected:
    ChangeNotification() : settings_(test_support::hosted_settings_module()) {}

    // The recorder is captured by reference and must outlive the connection. The tests declare it
    // first, so the connection is destroyed before it. The thread id is taken inside the callback,
    // to show where the call ran.
    ISettingsModule::Connection record_texts(const wchar_t* pattern, text_recorder& into) {
        return settings_.SubscribeText(
            1, [&into](std::wstring text) { into.add({std::move(text), GetCurrentThreadId()}); },
            PropertyPath(std::wstring(pattern)));
    }
    ISettingsModule::Connection record_values(const wchar_t* pattern, value_recorder& into) {
        return settings_.SubscribeValue(
            2,
            [&into](const PropertyPath& path, const settings_lite::Value& value) {
                // The path arrives const, so its full text is asked of a copy.
                PropertyPath copy(path);
                into.add({copy.GetFullText(), value});
            },
            PropertyPath(std::wstring(pattern)));
    }

    ISettingsModule& settings_;
    std::wstring location_ = test_support::unique_location();
};

TEST_F(ChangeNotification, SubscribersAreCalledOnTaskThreadsForMatchingChanges) {
    text_recorder texts;
    // The pattern names only a location, and still matches the object and key written below it.
    const auto subscription = record_texts((L"avcfg://" + location_).c_str(), texts);
    text_recorder elsewhere;
    const auto other = record_texts(L"avcfg://nowhere", elsewhere);
    ASSERT_EQ(settings_.SetInt32((L"avcfg://" + location_ + L"/Section/Key").c_str(), 3), 0u);
    ASSERT_TRUE(texts.wait_for(1));
    const auto got = texts.entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, L"avcfg://" + location_ + L"/Section/Key");
    // The write was made on this thread, so a different id shows that the subscriber was called
    // from a task.
    EXPECT_NE(got[0].second, GetCurrentThreadId());
    EXPECT_TRUE(elsewhere.entries().empty());
}

TEST_F(ChangeNotification, ValuesComeWithTheirPaths) {
    value_recorder values;
    const auto subscription = record_values((L"mem://" + location_).c_str(), values);
    ASSERT_EQ(settings_.SetString((L"mem://" + location_ + L"/o/p").c_str(), std::wstring(L"v")), 0u);
    ASSERT_TRUE(values.wait_for(1));
    EXPECT_EQ(values.entries()[0].first, L"mem://" + location_ + L"/o/p");
    EXPECT_EQ(values.entries()[0].second.toString(), L"v");
}

TEST_F(ChangeNotification, OverlaySectionsAreRaisedTwice) {
    struct row {
        std::wstring section;
        std::wstring settings_path;
    };
    // The sections below are fixed names, so the unique part has to go into the key to keep other
    // tests' changes out.
    const std::wstring key = L"k" + location_;
    // The rows cover a plain section, a constant one whose location is lowered from "Net" to
    // "net", and one with a single dot, where "const" is the object and not a suffix.
    for (const row& r : {row{L"general.ui", L"avcfg://general/ui/"}, row{L"Net.proxy.const", L"avcfg://net/proxy/"},
                         row{L"net.const", L"avcfg://net/const/"}}) {
        text_recorder texts;
        const auto subscription = record_texts((r.settings_path + key).c_str(), texts);
        const std::wstring own_path = L"avdef://config/" + r.section + L"/" + key;
        text_recorder own;
        const auto own_subscription = record_texts(own_path.c_str(), own);
        ASSERT_EQ(settings_.SetString(own_path.c_str(), std::wstring(L"x")), 0u);
        ASSERT_TRUE(texts.wait_for(1)) << r.section;
        // Both recorders are waited for, since the two paths are raised by separate tasks and
        // either may come first.
        ASSERT_TRUE(own.wait_for(1)) << r.section;
        EXPECT_EQ(texts.entries()[0].first, r.settings_path + key);
        EXPECT_EQ(own.entries()[0].first, own_path);
    }
}

TEST_F(ChangeNotification, AConstantOverlayValuePassesAsItIsAndOthersAsReadBack) {
    const std::wstring key = L"k" + location_;
    value_recorder values;
    // The object is left empty in the pattern, so one subscription sees both net/proxy and
    // net/plain.
    const auto subscription = record_values((L"avcfg://net//" + key).c_str(), values);
    ASSERT_EQ(settings_.SetString((L"avdef://config/Net.proxy.const/" + key).c_str(), std::wstring(L"forced")), 0u);
    ASSERT_TRUE(values.wait_for(1));
    EXPECT_EQ(values.entries()[0].first, L"avcfg://net/proxy/" + key);
    EXPECT_EQ(values.entries()[0].second.toString(), L"forced");
    // Not constant: the value a reader of the settings path gets, which the store sets first.
    ASSERT_EQ(settings_.SetString((L"avcfg://net/plain/" + key).c_str(), std::wstring(L"stored")), 0u);
    // Each change is waited for before the next is written, which fixes the order of the entries:
    // "forced", "stored", and then the one raised by the overlay write.
    ASSERT_TRUE(values.wait_for(2));
    ASSERT_EQ(settings_.SetString((L"avdef://config/Net.plain/" + key).c_str(), std::wstring(L"overlay")), 0u);
    ASSERT_TRUE(values.wait_for(3));
    EXPECT_EQ(values.entries()[2].first, L"avcfg://net/plain/" + key);
    // The overlay wrote "overlay", yet the subscriber is told "stored", because the value is read
    // back through the settings path.
    EXPECT_EQ(values.entries()[2].second.toString(), L"stored");
}

TEST_F(ChangeNotification, ASubscriptionEndedDuringARaiseIsSkipped) {
    // Both events are manual-reset and start unsignalled, so a signal set before the other side
    // waits is not lost.
    const win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto first = settings_.SubscribeText(
        0,
        [&](std::wstring) {
            SetEvent(entered.get());
            // The raise is held inside the first subscriber until the second has been
            // disconnected. The wait is bounded, so a failing test does not block the task thread
            // for good.
            WaitForSingleObject(release.get(), test_support::hang_bound_ms(2000));
        },
        PropertyPath(L"mem://" + location_));
    std::atomic<int> second_calls{0};
    auto second = settings_.SubscribeText(0, [&](std::wstring) { ++second_calls; }, PropertyPath(L"mem://" + location_));
    text_recorder after;
    // Connected last on purpose: once it has recorded the change, the raise has passed the place
    // of the second subscriber, and its count can be checked.
    const auto third = record_texts((L"mem://" + location_).c_str(), after);
    ASSERT_EQ(settings_.SetInt32((L"mem://" + location_ + L"/o/p").c_str(), 1), 0u);
    ASSERT_EQ(WaitForSingleObject(entered.get(), test_support::hang_bound_ms(2000)), WAIT_OBJECT_0);
    // Done only after the first subscriber reported that it was entered, so the raise is surely
    // under way.
    second.reset();
    SetEvent(release.get());
    ASSERT_TRUE(after.wait_for(1));
    EXPECT_EQ(second_calls, 0);
}

TEST_F(ChangeNotification, AThrowingSubscriberDoesNotStopTheOthers) {
    const test_support::log_capture log;
    const PropertyPath pattern(L"mem://" + location_);
    const auto throws_std = settings_.SubscribeText(0, [](std::wstring) { throw std::runtime_error("subscriber broke"); },
                                                    pattern);
    text_recorder texts;
    const auto recorded = record_texts((L"mem://" + location_).c_str(), texts);
    // Throws an int, which is no std::exception, to reach the last handler of call_subscriber; the
    // subscriber above takes the one before it.
    const auto throws_other = settings_.SubscribeValue(
        0, [](const PropertyPath&, const settings_lite::Value&) { throw 5; }, pattern);
    value_recorder values;
    const auto recorded_values = record_values((L"mem://" + location_).c_str(), values);
    // Every change, not only the first, reaches the subscribers after the throwing ones.
    for (std::int32_t change = 1; change <= 2; ++change) {
        ASSERT_EQ(settings_.SetInt32((L"mem://" + location_ + L"/o/p").c_str(), change), 0u);
        ASSERT_TRUE(texts.wait_for(change)) << change;
        ASSERT_TRUE(values.wait_for(change)) << change;
    }
    // The first change was waited for before the second was written, so entry 1 belongs to the
    // second change and holds 2.
    EXPECT_EQ(values.entries()[1].second.toInt32(), 2);
    const std::string logged = log.text();
    EXPECT_NE(logged.find("subscriber broke"), std::string::npos) << logged;
    EXPECT_NE(logged.find("A property change subscriber failed: unknown exception"), std::string::npos) << logged;
}

TEST_F(ChangeNotification, NobodyRaisesThePlainSignal) {
    std::atomic<int> plain_calls{0};
    const auto plain = settings_.SubscribeAll(0, [&] { ++plain_calls; });
    text_recorder texts;
    const auto subscription = record_texts((L"mem://" + location_).c_str(), texts);
    ASSERT_EQ(settings_.SetInt32((L"mem://" + location_ + L"/o/p").c_str(), 1), 0u);
    // The recorded text proves that the change was raised, so a count of 0 does not merely mean
    // that it was checked too early.
    ASSERT_TRUE(texts.wait_for(1));
    EXPECT_EQ(plain_calls, 0);
    plain->Disconnect();
}

} // namespace
} // namespace zel::settings
