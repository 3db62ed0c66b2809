// Marshalling routing: the product plug-in loaded from the configuration, routed reads and
// writes both ways, fallback to the local store on transport failures, equality pre-checks
// against the stored value only, and removals never skipped.
#include "framework/settings/access/marshalling_routing.h"
#include "framework/settings/storages/ini_accessor.h"
#include "framework/settings/tests/fake_product_plugin.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"

namespace zel::settings {
namespace {

using test_support::fake_plugin;

// GoogleTest builds a new fixture for each test, so the plug-in is published before the body runs
// and withdrawn after it. The base class is constructed first and destroyed last, so both steps
// happen while its settings exist.
class RoutingTest : public test_support::SettingsFixture {
protected:
    RoutingTest() { test_support::publish_fake_plugin(); }
    ~RoutingTest() override { test_support::withdraw_fake_plugin(); }

    PhysicalPropertyPath at(const wchar_t* text) { return access_->ResolvePhysicalPath(std::wstring(text)); }
};

TEST_F(RoutingTest, PluginLoadsFromTheConfigurationAndUnloads) {
    ASSERT_FALSE(IsRunningInsideService());
    {
        // The inner scope ends the plug-in object's life, which is what unloads it; the unload
        // count is checked just after the brace.
        ProductPlugin plugin;
        plugin.Load();
        ASSERT_NE(plugin.table(), nullptr);
        EXPECT_NE(plugin.table()->client_factory, nullptr);
        EXPECT_EQ(plugin.table()->extra_defaults, nullptr);
        EXPECT_EQ(fake_plugin().loads, 1);
    }
    EXPECT_EQ(fake_plugin().unloads, 1);
    // The fixture's destructor withdraws the plug-in again, so withdrawing has to work twice in a
    // row.
    test_support::withdraw_fake_plugin();
    ProductPlugin none;
    none.Load();
    EXPECT_EQ(none.table(), nullptr);
}

TEST_F(RoutingTest, WithoutEffectiveMarshallingEverythingIsLocal) {
    // The plug-in is loaded but marshalling is not switched on, so a loaded client alone must not
    // attract any call.
    context_.plugin.Load();
    MarshallingRouting routing(context_, *access_);
    EXPECT_EQ(routing.RoutedWriteInt32(at(L"avcfg://settings/Common/N"), 5), 0u);
    std::int32_t number = 0;
    EXPECT_EQ(routing.RoutedReadInt32(at(L"avcfg://settings/Common/N"), number), 0u);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(fake_plugin().client_calls, 0);
}

TEST_F(RoutingTest, EffectiveMarshallingWithoutPluginStaysLocal) {
    // The fixture's constructor has already published the plug-in, so it must be withdrawn before
    // Load looks for it.
    test_support::withdraw_fake_plugin();
    context_.plugin.Load();
    MarshallingRouting routing(context_, *access_);
    routing.SetEffectiveMarshalling(true);
    EXPECT_EQ(routing.RoutedWriteString(at(L"avcfg://settings/Common/S"), std::wstring(L"local")), 0u);
    // Reading the file directly, past the routing, proves that the write landed in the local
    // store.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"S", L""), L"local");
}

TEST_F(RoutingTest, ClientServesReadsAndWritesAndFailuresRunLocally) {
    context_.plugin.Load();
    MarshallingRouting routing(context_, *access_);
    routing.SetEffectiveMarshalling(true);
    std::int32_t number = 0;
    EXPECT_EQ(routing.RoutedReadInt32(at(L"avcfg://settings/Common/N"), number), 0u);
    EXPECT_EQ(number, test_support::fake_client_number);
    std::wstring text;
    EXPECT_EQ(routing.RoutedReadString(at(L"avcfg://settings/Common/S"), text), 0u);
    EXPECT_EQ(text, test_support::fake_client_text);
    EXPECT_EQ(routing.RoutedWriteInt64(at(L"avcfg://settings/Common/W"), 8), 0u);
    // The fallback text comes back because the local file has no W: a write served by the client
    // is not repeated locally.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"W", L"<service>"), L"<service>");
    EXPECT_EQ(fake_plugin().client_calls, 3);
    // A successful client call ends the local watching: the files are the service's now.
    const auto settings = std::dynamic_pointer_cast<settings_accessor::IniAccessor>(
        context_.accessor.getStorage(L"avcfg", L"settings"));
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->watching());

    // Turning the switch off later changes nothing.
    routing.SetEffectiveMarshalling(false);
    // From here the client is still tried first, which takes the count from 3 to 4, and its
    // failure then makes the same write run on the local file.
    fake_plugin().transport_fails = true;
    EXPECT_EQ(routing.RoutedWriteInt32(at(L"avcfg://settings/Common/W"), 9), 0u);
    EXPECT_EQ(fake_plugin().client_calls, 4);
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"W", L""), L"9");
    // Cleared so that the 9 below can only come from the read, which also falls back while the
    // transport fails.
    number = 0;
    EXPECT_EQ(routing.RoutedReadInt32(at(L"avcfg://settings/Common/W"), number), 0u);
    EXPECT_EQ(number, 9);
}

TEST_F(RoutingTest, WritesCompareWithTheStoredValueOnly) {
    context_.plugin.Load();
    MarshallingRouting routing(context_, *access_);
    routing.SetEffectiveMarshalling(true);
    ASSERT_TRUE(ini::write_string(settings_ini(), L"Common", L"N", L"5"));
    // The file was changed behind the accessor's back, so it is reloaded before the routing
    // compares against it.
    context_.accessor.reloadAll();
    // The stored text "5" equals the number 5, so the write reports success without calling the
    // client.
    EXPECT_EQ(routing.RoutedWriteInt32(at(L"avcfg://settings/Common/N"), 5), 0u);
    EXPECT_EQ(fake_plugin().client_calls, 0);

    // Equal only to a built-in default: the value is written.
    context_.accessor.defaults().AddDefault(VelmoraPropertyPath(L"avcfg://settings/Common/D"),
                                            settings_lite::Value(L"3"));
    // The default "3" equals the new value, but nothing is stored under D. Skipping the write
    // would leave the setting dependent on the default.
    EXPECT_EQ(routing.RoutedWriteInt32(at(L"avcfg://settings/Common/D"), 3), 0u);
    EXPECT_EQ(fake_plugin().client_calls, 1);

    // A removal is never skipped, also when the stored text is empty.
    ASSERT_TRUE(ini::write_string(settings_ini(), L"Common", L"E", L""));
    context_.accessor.reloadAll();
    // A null pointer means removal. The cast gives it the type of a text pointer, because a string
    // object is accepted here as well.
    EXPECT_EQ(routing.RoutedWriteString(at(L"avcfg://settings/Common/E"), static_cast<const wchar_t*>(nullptr)), 0u);
    EXPECT_EQ(fake_plugin().removes, 1);
}

TEST_F(RoutingTest, LocalRemovalOfAnEmptyStoredText) {
    MarshallingRouting routing(context_, *access_);
    ASSERT_TRUE(ini::write_string(settings_ini(), L"Common", L"E", L""));
    EXPECT_EQ(routing.RoutedWriteString(at(L"avcfg://settings/Common/E"), static_cast<const wchar_t*>(nullptr)), 0u);
    // Getting the fallback text back shows that the key itself is gone, not just that its text is
    // empty.
    EXPECT_EQ(ini::read_string(settings_ini(), L"Common", L"E", L"<gone>"), L"<gone>");
}

} // namespace
} // namespace zel::settings
