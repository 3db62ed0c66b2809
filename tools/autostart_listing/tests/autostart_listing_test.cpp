// autostart_listing_test.cpp: the embedded tool unpacks from the resources and lists what the
// registry and the start-up folders hold.
#include "app/packer/lzma_packer.h"
#include "framework/core/files/resources.h"
#include "framework/core/processes/process_runner.h"
#include "framework/core/registry/registry.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

namespace {

using zel::test_support::read_shared;
using zel::test_support::temp_folder;

constexpr wchar_t run_subkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The user's Run values of one test, removed again when it ends. Each name ends in the process
// id, so that test programs running at once keep to their own values.
class run_values {
public:
    ~run_values() {
        for (const std::wstring& name : names_) {
            zel::registry::delete_value(HKEY_CURRENT_USER, run_subkey, name.c_str());
        }
    }

    // The name as stored.
    static std::string stored_name(const std::string& name) { return name + std::to_string(GetCurrentProcessId()); }

    bool set(const std::string& name, const std::wstring& value) {
        const std::string stored = stored_name(name);
        names_.emplace_back(stored.begin(), stored.end());
        return zel::registry::set_string_value(HKEY_CURRENT_USER, run_subkey, names_.back().c_str(), value);
    }

private:
    std::vector<std::wstring> names_;
};

// Unpacks the tool from resource 210 into the folder, runs it as the script does with its
// listing saved to output and returns its exit code.
DWORD run_tool(const temp_folder& folder, const std::wstring& output) {
    const std::vector<uint8_t> packed = zel::files::load_resource(210, L"BIN");
    EXPECT_GT(packed.size(), 13u);
    zel::packers::lzma_packer packer;
    const std::wstring tool = folder.file(L"zel0123456789abcdef.tmp");
    packer.decompress_to_file(packed.data(), packed.size(), tool);

    zel::process::process_handles child;
    zel::sys::process_runner runner(L"\"" + tool + L"\" /quiet /save \"" + output + L"\"", false, 60000, child);
    const DWORD exit_code = runner.run();
    EXPECT_FALSE(runner.timed_out());
    return exit_code;
}

// The tool's listing, run as the script runs it.
std::string run_listing(const temp_folder& folder) {
    const std::wstring output = folder.file(L"listing.txt");
    EXPECT_EQ(run_tool(folder, output), 0u);
    return read_shared(output);
}

TEST(AutostartListingTest, UnpackedToolListsRunValuesAndTakesTheScriptArguments) {
    temp_folder folder;
    std::string listing;
    {
        run_values values;
        ASSERT_TRUE(values.set("CaseloomListingTest", L"C:\\test\\starts.exe /x"));
        listing = run_listing(folder);
    }
    EXPECT_EQ(listing.rfind("Auto-start listing\r\nArguments: /quiet /save ", 0), 0u) << listing;
    EXPECT_NE(listing.find("[HKCU\\" + std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Run (user)]")),
              std::string::npos);
    EXPECT_NE(listing.find(run_values::stored_name("CaseloomListingTest") + " = C:\\test\\starts.exe /x\r\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("[Common start-up folder: "), std::string::npos);
}

// A value past the tool's first buffer of 64 KiB is listed whole, and so are the values after it.
TEST(AutostartListingTest, ALargeValueAndTheValuesAfterItAreListed) {
    temp_folder folder;
    const std::string large(100 * 1024, 'L');
    std::string listing;
    {
        run_values values;
        ASSERT_TRUE(values.set("CaseloomListingA", L"C:\\before.exe"));
        ASSERT_TRUE(values.set("CaseloomListingB", std::wstring(large.begin(), large.end())));
        ASSERT_TRUE(values.set("CaseloomListingC", L"C:\\after.exe"));
        listing = run_listing(folder);
    }
    EXPECT_NE(listing.find(run_values::stored_name("CaseloomListingA") + " = C:\\before.exe\r\n"), std::string::npos);
    EXPECT_NE(listing.find(run_values::stored_name("CaseloomListingB") + " = " + large + "\r\n"), std::string::npos);
    EXPECT_NE(listing.find(run_values::stored_name("CaseloomListingC") + " = C:\\after.exe\r\n"), std::string::npos);
    EXPECT_EQ(listing.find("unreadable"), std::string::npos);
}

// A listing that meets a full disk, whether the disk refuses its write or takes only a part of it,
// ends the tool with 112, so that the package tells a full disk from the tool's own failure.
TEST(AutostartListingFullDisk, AWriteTheDiskStoppedEndsWith112) {
    const std::wstring disk = zel::test_support::small_disk_folder();
    if (disk.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    temp_folder folder; // the tool itself lies beside the test, on a disk with room
    // A listing of some 100 KB, larger than what is left on the disk.
    const std::string large(100 * 1024, 'L');
    run_values values;
    ASSERT_TRUE(values.set("CaseloomListingLarge", std::wstring(large.begin(), large.end())));
    const struct {
        const char* disk;
        size_t left_free; // bytes the filler leaves
    } rows[] = {{"full", 0}, {"with a page free", 4096}};
    for (const auto& row : rows) {
        const std::wstring filler = disk + L"\\filler";
        const std::wstring output = disk + L"\\listing.txt";
        ASSERT_TRUE(zel::test_support::fill_disk(filler, row.left_free)) << row.disk;
        EXPECT_EQ(run_tool(folder, output), static_cast<DWORD>(ERROR_DISK_FULL)) << row.disk;
        DeleteFileW(output.c_str());
        DeleteFileW(filler.c_str());
    }
}

} // namespace
