// embedded_tool_test.cpp: the script's auto-start listing item end to end: the tool unpacks from
// the resources, runs with the script's arguments, and its listing lands in the package; also
// from a temporary folder with a '%' in its path, and on a disk that fills while the tool is
// unpacked.
#include "app/package/package_archive.h"

#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_reader.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/cut_short_disk.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/tasks/tests/task_hang_bound.h"
#include "framework/tasks/time/duration.h"
#include "support/collection/actions/command_execution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zel::app {
namespace {

// The script's item, run into a package of its own in folder; the listing's text when it was
// packed, else nothing. The task ends with its value or its failure in ended.
struct listing_run {
    std::shared_ptr<support_fwk::execute_task> task;
    std::optional<std::string> listing;
};

listing_run run_listing(const test_support::temp_folder& folder) {
    std::filesystem::create_directories(std::filesystem::path(folder.file(L"temp")));
    zip::ZipHandle* zip = zip::create_zip(folder.file(L"package.zip").c_str(), nullptr, false);
    EXPECT_NE(zip, nullptr);
    open_package(zip, folder.file(L"temp"));

    cLeaf leaf;
    listing_run run;
    run.task = support_fwk::RunAsync(L"%IDR_BIN_BOOTROLL% /quiet /save %OutputFilePath%", false,
                                     L"Tools\\Listing.exec", &leaf);
    EXPECT_TRUE(run.task->wait_for_end(test_support::hang_bound(tasklib::duration::from_seconds(20))));
    close_package();

    const auto archive = zip::test_support::read_test_zip(test_support::read_shared(folder.file(L"package.zip")));
    if (archive && archive->entries.size() == 1 && archive->entries[0].central.name == "Tools/Listing.exec") {
        run.listing = archive->entries[0].central.method == 8
                          ? zip::test_support::inflate_raw(archive->entries[0].data)
                          : std::optional<std::string>(archive->entries[0].data);
    }
    return run;
}

// TMP and TEMP name another folder while a test lives.
class temp_variables {
public:
    explicit temp_variables(const std::wstring& folder) : tmp_(saved(L"TMP")), temp_(saved(L"TEMP")) {
        std::filesystem::create_directories(std::filesystem::path(folder));
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~temp_variables() {
        SetEnvironmentVariableW(L"TMP", tmp_ ? tmp_->c_str() : nullptr);
        SetEnvironmentVariableW(L"TEMP", temp_ ? temp_->c_str() : nullptr);
    }
    temp_variables(const temp_variables&) = delete;
    temp_variables& operator=(const temp_variables&) = delete;

private:
    static std::optional<std::wstring> saved(const wchar_t* name) {
        wchar_t value[MAX_PATH + 1] = {};
        const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
        return length != 0 && length <= MAX_PATH ? std::optional<std::wstring>(value) : std::nullopt;
    }

    std::optional<std::wstring> tmp_;
    std::optional<std::wstring> temp_;
};

TEST(EmbeddedToolTest, ListingOfTheUnpackedToolIsPacked) {
    test_support::temp_folder folder;
    const listing_run run = run_listing(folder);
    ASSERT_TRUE(run.task->has_value());
    EXPECT_EQ(run.task->value(), 0u);
    ASSERT_TRUE(run.listing);
    EXPECT_EQ(run.listing->rfind("Auto-start listing\r\nArguments: /quiet /save ", 0), 0u) << *run.listing;
}

// A user name with a '%' puts one into the temporary paths: the script's placeholders are
// replaced before the paths go into the command, so the '%' is never read as one.
TEST(EmbeddedToolTest, APercentSignInTheTemporaryFolderIsNoPlaceholder) {
    test_support::temp_folder folder;
    const temp_variables temp(folder.file(L"te%mp"));
    const listing_run run = run_listing(folder);
    ASSERT_TRUE(run.task->has_value()) << "the task failed";
    EXPECT_EQ(run.task->value(), 0u);
    ASSERT_TRUE(run.listing);
    EXPECT_NE(run.listing->find("te%mp"), std::string::npos) << *run.listing;
}

// The disk of the temporary folder fills while the tool is unpacked: the write comes back short,
// and the item fails as on a full disk, without its tool left behind.
TEST(EmbeddedToolTest, AToolCutShortOnItsWayToDiskIsAFullDisk) {
    test_support::temp_folder folder;
    const temp_variables temp(folder.file(L"temp-of-tools"));
    listing_run run;
    {
        const test_support::cut_short_disk disk(4096);
        run = run_listing(folder);
    }
    ASSERT_FALSE(run.task->has_value());
    EXPECT_EQ(test_support::error_code_of([&] { std::rethrow_exception(run.task->failure()); }), ERROR_DISK_FULL);
    run.task->set_caller_check_done();
    EXPECT_FALSE(run.listing);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder.file(L"temp-of-tools")))) << "the tool is left";
}

} // namespace
} // namespace zel::app
