// The settings module as an object: its flags, the memory scheme, the change event, and the
// wiring it owes the settings layer (the event the settings ini file signals, the cache's
// subscription to the rules-update event).
#include "framework/settings/module/tests/module_host.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_one_shot.h"
#include "framework/event_routing/event_routing_module.h"
#include "framework/settings/cache/property_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    ResetEvent(event);
    ASSERT_EQ(settings.SetInt32(L"avcfg://settings/Signalled/Count", 7), 0u);
    // The folder watcher signals it on its own thread.
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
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
