// The settings module as an object: its flags (and their switches from two threads), the memory
// scheme, the change event, and the wiring it owes the settings layer (the event the settings
// ini file signals, the cache's subscription to the rules-update event).
#include "framework/settings/module/tests/module_host.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/handle.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/settings/cache/property_cache.h"
#include "framework/settings/module/settings_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace zel::settings {
namespace {

using test_support::hosted_settings_module;

TEST(SettingsModuleObject, FreshFlagsAndTheLegacyRule) {
    ISettingsModule& settings = hosted_settings_module();
    EXPECT_TRUE(settings.IsRpcMarshaling());
    const std::wstring file = test_support::hosted_ini_folder() + L"\\settings.ini";
    ASSERT_TRUE(ini::write_string(file, L"Legacy", L"Word", L"mapped"));
    settings.ReloadAll();
    std::wstring read;
    EXPECT_EQ(settings.GetString(L"velmoracfg://velmora5/Legacy/Word", read), 0u);
    EXPECT_EQ(read, L"mapped");
}

TEST(SettingsModuleObject, MarshallingNeedsIntegration) {
    ISettingsModule& settings = hosted_settings_module();
    settings.SetVelmoraIntegration(false);
    try {
        settings.SetRpcMarshaling(true);
        ADD_FAILURE() << "marshalling turned on without integration";
    } catch (const exceptions::fatal& e) {
        EXPECT_EQ(e.code(), 50);
        EXPECT_STREQ(e.what(), "Cannot enable RPC marshaling into service when Velmora integration is set to false");
    }
    EXPECT_TRUE(settings.IsRpcMarshaling());
    EXPECT_NO_THROW(settings.SetRpcMarshaling(false));
    EXPECT_FALSE(settings.IsRpcMarshaling());
    settings.SetVelmoraIntegration(true);
    settings.SetRpcMarshaling(true);
    EXPECT_TRUE(settings.IsRpcMarshaling());
}

// Turning integration off in the middle of turning marshalling on: whichever comes second,
// marshalling must not stay effective without integration.
SettingsModule* switched_module = nullptr;
HANDLE switch_done = nullptr;
std::optional<std::thread> integration_switch;

void switch_integration_off_meanwhile() {
    integration_switch.emplace([] {
        switched_module->SetVelmoraIntegration(false);
        SetEvent(switch_done);
    });
    // The switch either ends at once or waits for the one under way, which then ends it.
    WaitForSingleObject(switch_done, 500);
}

TEST(SettingsModuleObject, MarshallingIsNeverEffectiveWithoutIntegration) {
    switched_module = &dynamic_cast<SettingsModule&>(hosted_settings_module());
    const win::unique_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    switch_done = done.get();
    switched_module->SetVelmoraIntegration(true);
    switched_module->SetRpcMarshaling(false);
    detail::set_marshalling_switch_pause_for_test(&switch_integration_off_meanwhile);
    switched_module->SetRpcMarshaling(true);
    detail::set_marshalling_switch_pause_for_test(nullptr);
    ASSERT_TRUE(integration_switch);
    integration_switch->join();
    EXPECT_FALSE(switched_module->IsMarshallingEffective());
    switched_module->SetVelmoraIntegration(true);
    switched_module->SetRpcMarshaling(true);
    EXPECT_TRUE(switched_module->IsMarshallingEffective());
}

// Two switches of integration at once, the second in the middle of the first: whichever ends
// last, the overlay path must be there exactly while integration is on.
bool second_switch_on = false;

void switch_integration_meanwhile() {
    // The second switch passes the same point and must go straight through.
    detail::set_integration_switch_pause_for_test(nullptr);
    integration_switch.emplace([] {
        switched_module->SetVelmoraIntegration(second_switch_on);
        SetEvent(switch_done);
    });
    // The second switch either ends at once or waits for the first, which then ends it.
    WaitForSingleObject(switch_done, 500);
}

TEST(SettingsModuleObject, TheOverlayPathFollowsIntegrationThroughConcurrentSwitches) {
    switched_module = &dynamic_cast<SettingsModule&>(hosted_settings_module());
    const win::unique_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    switch_done = done.get();
    switched_module->SetVelmoraIntegration(true);
    // With marshalling on, it is effective exactly while integration is on.
    switched_module->SetRpcMarshaling(true);
    for (const bool first_on : {false, true}) {
        SCOPED_TRACE(first_on ? "on, with off in between" : "off, with on in between");
        ResetEvent(switch_done);
        second_switch_on = !first_on;
        detail::set_integration_switch_pause_for_test(&switch_integration_meanwhile);
        switched_module->SetVelmoraIntegration(first_on);
        detail::set_integration_switch_pause_for_test(nullptr);
        ASSERT_TRUE(integration_switch);
        integration_switch->join();
        integration_switch.reset();
        const PropertyPath overlay = switched_module->GetStorePaths()->GetOverlayPath();
        const bool overlaid = overlay.StoreType() == store_type::definition && overlay.location == L"config";
        EXPECT_EQ(overlaid, switched_module->IsMarshallingEffective());
    }
    switched_module->SetVelmoraIntegration(true);
    switched_module->SetRpcMarshaling(true);
}

TEST(SettingsModuleObject, MemorySchemeStartsEmptyAndKeepsWhatIsWritten) {
    ISettingsModule& settings = hosted_settings_module();
    const std::wstring path = L"mem://" + test_support::unique_location() + L"/o/p";
    std::wstring read = L"untouched";
    EXPECT_EQ(settings.GetString(path.c_str(), read), 3u);
    EXPECT_EQ(read, L"untouched");
    EXPECT_EQ(settings.SetString(path.c_str(), std::wstring(L"kept")), 0u);
    EXPECT_EQ(settings.GetString(path.c_str(), read), 0u);
    EXPECT_EQ(read, L"kept");
}

TEST(SettingsModuleObject, TheChangeEventIsOneAndTheSettingsFileSignalsIt) {
    ISettingsModule& settings = hosted_settings_module();
    const HANDLE event = settings.GetChangeEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(settings.GetChangeEvent(), event);
    // The first read starts watching the file; the watcher arms its folder read on a task of its
    // own and reports a change after a second's pause, so an edit is repeated until one is seen.
    std::int32_t count = 0;
    settings.GetInt32(L"avcfg://settings/Signalled/Count", count);
    const std::wstring file = test_support::hosted_ini_folder() + L"\\settings.ini";
    bool signalled = false;
    for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
        ASSERT_TRUE(ini::write_string(file, L"Signalled", L"Count", std::to_wstring(++count)));
        signalled = WaitForSingleObject(event, test_support::hang_bound_ms(2000)) == WAIT_OBJECT_0;
    }
    EXPECT_TRUE(signalled);
}

TEST(SettingsModuleObject, TheCacheListensForTheRulesUpdate) {
    hosted_settings_module();
    const auto handlers = event_routing::get_event_routing()->ListHandlers();
    EXPECT_TRUE(std::any_of(handlers.begin(), handlers.end(),
                            [](const auto& handler) { return handler.first == rules_update_done_event; }));
}

TEST(SettingsModuleObject, ReloadOfAnIniFileByName) {
    ISettingsModule& settings = hosted_settings_module();
    const std::wstring file = test_support::hosted_ini_folder() + L"\\by_name.ini";
    ASSERT_TRUE(ini::write_string(file, L"S", L"k", L"1"));
    std::int32_t read = 0;
    EXPECT_EQ(settings.GetIniInt32(file.c_str(), L"S", L"k", 0, &read), 0u);
    EXPECT_EQ(read, 1);
    ASSERT_TRUE(ini::write_string(file, L"S", L"k", L"2"));
    EXPECT_EQ(settings.Reload(file), 0u);
    EXPECT_EQ(settings.GetIniInt32(file.c_str(), L"S", L"k", 0, &read), 0u);
    EXPECT_EQ(read, 2);
}

TEST(SettingsModuleObject, SubInterfaces) {
    ISettingsModule& settings = hosted_settings_module();
    ASSERT_NE(settings.GetStorePaths(), nullptr);
    EXPECT_EQ(settings.GetStorePaths()->GetOverlayPath().GetFullText(), L"avdef://config/");
    EXPECT_NE(settings.GetTaskProperties(), nullptr);
    EXPECT_NE(settings.GetRpcConnector(), nullptr);
    EXPECT_EQ(FindLoadedSettingsModule().get(), &settings);
}

} // namespace
} // namespace zel::settings
