// What changes the settings module for the rest of the process, so it runs in a process of its
// own: the product plug-in's marshalling client taking over, StopWatching under running reads,
// and a second module object torn down while a notification runs.
#include "framework/settings/module/settings_module.h"
#include "framework/settings/module/tests/module_host.h"
#include "framework/settings/tests/fake_product_plugin.h"

#include "framework/core/modules/module_instance.h"
#include "framework/tasks/cancellation/canceled_exception.h"
#include "framework/tasks/cancellation/this_task.h"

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
    EXPECT_EQ(test_support::fake_plugin().loads, 1);
    std::int32_t number = 0;
    EXPECT_EQ(settings.GetInt32(L"avcfg://settings/Common/Anything", number), 0u);
    EXPECT_EQ(number, test_support::fake_client_number);
    EXPECT_GT(test_support::fake_plugin().client_calls, 0);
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
    const HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> cut_short{false};
    std::atomic<bool> finished{false};
    const auto subscription = module->SubscribeText(
        0,
        [&](std::wstring) {
            SetEvent(entered);
            try {
                // Until the module's teardown cancels it; 30 s only bound a broken teardown.
                tasklib::this_task::sleep_for(tasklib::duration::from_seconds(30));
            } catch (const tasklib::canceled_exception&) {
                cut_short = true;
            }
            finished = true;
        },
        PropertyPath(L"mem://going"));
    ASSERT_EQ(module->SetInt32(L"mem://going/o/p", 1), 0u);
    ASSERT_EQ(WaitForSingleObject(entered, 2000), WAIT_OBJECT_0);
    module.reset();
    EXPECT_TRUE(cut_short);
    EXPECT_TRUE(finished);
    CloseHandle(entered);
}

} // namespace
} // namespace zel::settings
