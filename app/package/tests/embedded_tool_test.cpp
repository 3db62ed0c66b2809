// embedded_tool_test.cpp: the script's auto-start listing item end to end: the tool unpacks from
// the resources, runs with the script's arguments, and its listing lands in the package.
#include "app/package/package_archive.h"

#include "app/zip/tests/deflate_test_support.h"
#include "app/zip/tests/zip_test_reader.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/tasks/time/duration.h"
#include "support/collection/actions/command_execution.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::app {
namespace {

TEST(EmbeddedToolTest, ListingOfTheUnpackedToolIsPacked) {
    test_support::temp_folder folder;
    std::filesystem::create_directories(std::filesystem::path(folder.file(L"temp")));
    zip::ZipHandle* zip = zip::create_zip(folder.file(L"package.zip").c_str(), nullptr, false);
    ASSERT_NE(zip, nullptr);
    open_package(zip, folder.file(L"temp"));

    cLeaf leaf;
    const auto task = support_fwk::RunAsync(L"%IDR_BIN_BOOTROLL% /quiet /save %OutputFilePath%", false,
                                            L"Tools\\Listing.exec", &leaf);
    ASSERT_TRUE(task->wait_for_end(tasklib::duration::from_seconds(60)));
    ASSERT_TRUE(task->has_value());
    EXPECT_EQ(task->value(), 0u);
    close_package();

    const auto archive = zip::test_support::read_test_zip(test_support::read_shared(folder.file(L"package.zip")));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries.size(), 1u);
    EXPECT_EQ(archive->entries[0].central.name, "Tools/Listing.exec");
    const auto content = archive->entries[0].central.method == 8
                             ? zip::test_support::inflate_raw(archive->entries[0].data)
                             : std::optional<std::string>(archive->entries[0].data);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->rfind("Auto-start listing\r\nArguments: /quiet /save ", 0), 0u) << *content;
}

} // namespace
} // namespace zel::app
