// What changes the settings module for the rest of the process, so it runs in a process of its
// own: the product plug-in's marshalling client taking over, StopWatching under running reads,
// and a second module object torn down while a notification runs (one that ends when cancelled,
// and one that does not within the teardown's budget).
#include "framework/settings/module/settings_module.h"
#include "framework/settings/module/tests/module_host.h"
#include "framework/settings/tests/fake_product_plugin.h"

#include "framework/core/modules/module_instance.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"
#include "framework/tasks/tests/log_capture.h"
#include "framework/tasks/threads/teardown_budget.h"

#include "framework/core/handles/handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zel::settings {
namespace {

// The plug-in is part of the configuration a host publishes before the module comes up.
class PluginBeforeTheModule : public ::testing::Environment {
public:
    void SetUp() override { test_support::publish_fake_plugin(); }
};

const auto* const plugin_environment = ::testing::AddGlobalTestEnvironment(new PluginBeforeTheModule);

TEST(SettingsModuleForGood, TheProductsMarshallingClientServesTheModule) {
    ISettingsModule& settings = test_support::hosted_settings_module();
    const int calls_before = test_support::fake_plugin().client_calls;
    std::int32_t number = 0;
    EXPECT_EQ(settings.GetInt32(L"avcfg://settings/Common/Anything", number), 0u);
    EXPECT_EQ(number, test_support::fake_client_number);
    EXPECT_GT(test_support::fake_plugin().client_calls, calls_before);
}

TEST(SettingsModuleForGood, StopWatchingWhileReadsRun) {
    ISettingsModule& settings = test_support::hosted_settings_module();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            const std::wstring path = L"avcfg://settings/Read" + std::to_wstring(i) + L"/k";
            while (!stop) {
                std::wstring text;
                if (settings.GetString(path.c_str(), text) != 0 || text != test_support::fake_client_text) {
                    ++failures;
                }
                ++reads;
            }
        });
    }
    const auto wait_for_reads = [&](int count) {
        while (reads < count) {
            std::this_thread::yield();
        }
    };
    wait_for_reads(400);
    settings.StopWatching();
    settings.ReloadAll();
    settings.ReloadAll();
    wait_for_reads(reads + 400);
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures, 0);
    std::wstring text;
    EXPECT_EQ(settings.GetString(L"avcfg://settings/After/k", text), 0u);
}

TEST(SettingsModuleForGood, NoTaskWhenNobodySubscribes) {
    test_support::hosted_settings_module();
    test_support::fake_plugin().offer_client = false;
    mi::module_base_ptr<SettingsModule> module(new SettingsModule);
    ASSERT_EQ(module->SetInt32(L"mem://quiet/o/p", 1), 0u);
    ASSERT_EQ(module->SetString(L"avdef://config/general.ui/quiet", std::wstring(L"x")), 0u);
    EXPECT_EQ(module->NotificationsSubmitted(), 0u);
    const auto plain = module->SubscribeAll(0, [] {});
    ASSERT_EQ(module->SetInt32(L"mem://quiet/o/p", 2), 0u);
    EXPECT_EQ(module->NotificationsSubmitted(), 0u);
    test_support::recorder<std::wstring> texts;
    const auto subscription =
        module->SubscribeText(0, [&](std::wstring text) { texts.add(std::move(text)); }, PropertyPath(L"mem://quiet"));
    ASSERT_EQ(module->SetInt32(L"mem://quiet/o/p", 3), 0u);
    EXPECT_EQ(module->NotificationsSubmitted(), 1u);
    EXPECT_TRUE(texts.wait_for(1));
}

TEST(SettingsModuleForGood, NoNotificationOutlivesItsModule) {
    test_support::hosted_settings_module();
    // This object's changes must reach its own storages, not the product's service.
    test_support::fake_plugin().offer_client = false;
    mi::module_base_ptr<SettingsModule> module(new SettingsModule);
    const win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> cut_short{false};
    std::atomic<bool> finished{false};
    const auto subscription = module->SubscribeText(
        0,
        [&](std::wstring) {
            SetEvent(entered.get());
            // Until the module's teardown cancels the task (a sleep may also end early when the
            // thread is woken); the hang bound of 30 s only ends a broken teardown.
            try {
                const DWORD seconds = test_support::hang_bound_ms(30000) / 1000;
                for (DWORD second = 0; second < seconds && !tasklib::this_task::is_cancelled(); ++second) {
                    tasklib::this_task::sleep_for(tasklib::duration::from_seconds(1));
                }
            } catch (const tasklib::canceled_exception&) {
            }
            cut_short = tasklib::this_task::is_cancelled();
            finished = true;
        },
        PropertyPath(L"mem://going"));
    ASSERT_EQ(module->SetInt32(L"mem://going/o/p", 1), 0u);
    ASSERT_EQ(WaitForSingleObject(entered.get(), test_support::hang_bound_ms(2000)), WAIT_OBJECT_0);
    module.reset();
    EXPECT_TRUE(cut_short);
    EXPECT_TRUE(finished);
}

TEST(SettingsModuleForGood, TeardownDoesNotWaitWithoutLimitForASubscriber) {
    test_support::hosted_settings_module();
    test_support::fake_plugin().offer_client = false;
    const tasklib::duration budget =
        tasklib::detail::set_worker_wait_budget_for_test(tasklib::duration::from_milliseconds(300));
    mi::module_base_ptr<SettingsModule> module(new SettingsModule);
    const win::unique_handle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const win::unique_handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const win::unique_handle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto subscription = module->SubscribeText(
        0,
        [&](std::wstring) {
            SetEvent(entered.get());
            // Deaf to the cancellation; the hang bound of 20 s only ends a teardown that waits for it.
            WaitForSingleObject(release.get(), test_support::hang_bound_ms(20000));
            SetEvent(finished.get());
        },
        PropertyPath(L"mem://stuck"));
    ASSERT_EQ(module->SetInt32(L"mem://stuck/o/p", 1), 0u);
    ASSERT_EQ(WaitForSingleObject(entered.get(), test_support::hang_bound_ms(2000)), WAIT_OBJECT_0);
    {
        const test_support::log_capture log;
        module.reset();
        const std::string logged = log.text();
        EXPECT_NE(logged.find("Property change notifications still running"), std::string::npos) << logged;
    }
    tasklib::detail::set_worker_wait_budget_for_test(budget);
    EXPECT_EQ(WaitForSingleObject(finished.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The raise goes on over the module's signals, which it keeps alive, and ends.
    SetEvent(release.get());
    ASSERT_EQ(WaitForSingleObject(finished.get(), test_support::hang_bound_ms(20000)), WAIT_OBJECT_0);
    subscription.reset();
}

} // namespace
} // namespace zel::settings
