// A program of brand 1 that is the product's service: it exports
// "IsRunningInsideVelmoraService", so every settings operation runs locally even with a product
// plug-in and marshalling switched on, and its settings ini file is velmora5.ini.
#include "framework/product/settings_file_name.h"
#include "framework/settings/access/marshalling_routing.h"
#include "framework/settings/tests/fake_product_plugin.h"
#include "framework/settings/tests/settings_fixture.h"

#include "framework/core/ini/ini_one_shot.h"

// Its presence makes this program the service.
extern "C" __declspec(dllexport) void IsRunningInsideVelmoraService() {}

namespace zel::settings {
namespace {

class InServiceBrand1 : public test_support::SettingsFixture {
protected:
    std::wstring velmora5_ini() const { return ini_ + L"\\velmora5.ini"; }
};

TEST_F(InServiceBrand1, SettingsFileIsVelmora5) {
    ASSERT_EQ(test_support::own_product_brand(), 1);
    EXPECT_EQ(GetSettingsFileName(), L"velmora5.ini");
    EXPECT_EQ(locations_->SettingsFileName(), L"velmora5.ini");
    EXPECT_EQ(locations_->SettingsIni(), velmora5_ini());
    EXPECT_EQ(access_->ResolvePhysicalPath(std::wstring(L"avcfg://settings/Common/K")).StorePath(), velmora5_ini());
    EXPECT_EQ(access_->ResolvePhysicalPath(std::wstring(L"avcfg://velmora5/Common/K")).StorePath(), velmora5_ini());
}

TEST_F(InServiceBrand1, EveryOperationRunsLocally) {
    ASSERT_TRUE(IsRunningInsideService());
    test_support::publish_fake_plugin();
    context_.plugin.Load();
    ASSERT_NE(context_.plugin.table(), nullptr);
    MarshallingRouting routing(context_, *access_);
    routing.SetEffectiveMarshalling(true);
    const PhysicalPropertyPath where = access_->ResolvePhysicalPath(std::wstring(L"avcfg://settings/Common/K"));
    EXPECT_EQ(routing.RoutedWriteString(where, std::wstring(L"local")), 0u);
    std::wstring text;
    EXPECT_EQ(routing.RoutedReadString(where, text), 0u);
    EXPECT_EQ(text, L"local");
    EXPECT_EQ(ini::read_string(velmora5_ini(), L"Common", L"K", L""), L"local");
    EXPECT_EQ(test_support::fake_plugin().client_calls, 0);
    test_support::withdraw_fake_plugin();
}

} // namespace
} // namespace zel::settings
