// autostart_listing_test.cpp: the embedded tool unpacks from the resources and lists what the
// registry and the start-up folders hold.
#include "app/packer/lzma_packer.h"
#include "framework/core/files/resources.h"
#include "framework/core/processes/process_runner.h"
#include "framework/core/registry/registry.h"
#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

namespace {

using zel::test_support::read_shared;
using zel::test_support::temp_folder;

constexpr wchar_t run_subkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(AutostartListingTest, UnpackedToolListsRunValuesAndTakesTheScriptArguments) {
    temp_folder folder;
    const std::vector<uint8_t> packed = zel::files::load_resource(210, L"BIN");
    ASSERT_GT(packed.size(), 13u);
    zel::packers::lzma_packer packer;
    const std::wstring tool = folder.file(L"zel0123456789abcdef.tmp");
    packer.decompress_to_file(packed.data(), packed.size(), tool);

    ASSERT_TRUE(zel::registry::set_string_value(HKEY_CURRENT_USER, run_subkey, L"CaseloomListingTest",
                                                L"C:\\test\\starts.exe /x"));
    const std::wstring output = folder.file(L"listing.txt");
    zel::process::process_handles child;
    zel::sys::process_runner runner(L"\"" + tool + L"\" /quiet /save \"" + output + L"\"", false, 60000, child);
    const DWORD exit_code = runner.run();
    zel::registry::delete_value(HKEY_CURRENT_USER, run_subkey, L"CaseloomListingTest");

    ASSERT_FALSE(runner.timed_out());
    EXPECT_EQ(exit_code, 0u);
    const std::string listing = read_shared(output);
    EXPECT_EQ(listing.rfind("Auto-start listing\r\nArguments: /quiet /save ", 0), 0u) << listing;
    EXPECT_NE(listing.find("[HKCU\\" + std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Run (user)]")),
              std::string::npos);
    EXPECT_NE(listing.find("CaseloomListingTest = C:\\test\\starts.exe /x\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[Common start-up folder: "), std::string::npos);
}

} // namespace
