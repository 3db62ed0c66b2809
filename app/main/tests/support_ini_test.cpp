// "Support.ini": where it lies and how its keys read back.
#include "app/main/support_ini.h"

#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace {

TEST(SupportIni, PathInFolderOrCurrentFolder) {
    EXPECT_EQ(zel::app::support_ini_path_in(L"C:\\Users\\me\\AppData\\Local"),
              L"C:\\Users\\me\\AppData\\Local\\Support.ini");
    EXPECT_EQ(zel::app::support_ini_path_in(L""), L".\\Support.ini");
}

TEST(SupportIni, ProcessPathIsInLocalApplicationData) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"LOCALAPPDATA", expected, MAX_PATH), 0u);
    EXPECT_EQ(zel::nocase::compare(zel::app::support_ini_path(), std::wstring(expected) + L"\\Support.ini"), 0);
}

TEST(SupportIni, KeysReadBackAndDefaults) {
    // A key of this process only, so parallel runs keep apart.
    const std::wstring key = L"TestKey" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(zel::app::read_support_string(key.c_str()), L"");
    EXPECT_EQ(zel::app::read_support_int(key.c_str(), 7), 7);
    ASSERT_TRUE(zel::app::write_support_string(key.c_str(), L"0"));
    EXPECT_EQ(zel::app::read_support_int(key.c_str(), 7), 0);
    ASSERT_TRUE(zel::app::write_support_string(key.c_str(), L"C:\\x\\20240303_0905_AB12Z_42.zip"));
    EXPECT_EQ(zel::app::read_support_string(key.c_str()), L"C:\\x\\20240303_0905_AB12Z_42.zip");
    WritePrivateProfileStringW(L"Common", key.c_str(), nullptr, zel::app::support_ini_path().c_str());
}

} // namespace
