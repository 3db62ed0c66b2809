// system_folders_test.cpp: a folder as another program's path names it, its system folder counted
// where the system puts it.
#include "framework/core/files/system_folders.h"

#include "framework/core/files/handle_paths.h"
#include "framework/core/handles/handle.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/text/nocase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::files {
namespace {

// A system folder that an administrator moved and left a link in its place counts where the
// system puts it; a link below it, in the folder or above it, stays as written, so the files
// behind it do not lie within the collected folder.
TEST(SystemFoldersTest, ASystemFolderCountsWhereTheSystemPutsIt) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const test_support::temp_folder root;
    const test_support::temp_folder outside;
    std::filesystem::create_directories(std::filesystem::path(root.file(L"moved\\Company\\log")));
    ASSERT_TRUE(test_support::write_file(outside.file(L"marker.log"), "MARKER"));
    const test_support::unix_link system_folder(root.file(L"system"), root.file(L"moved"));
    const test_support::unix_link company_folder(root.file(L"moved\\Linked Company"), outside.path());
    ASSERT_TRUE(system_folder.made() && company_folder.made());
    const std::vector<std::wstring> system_folders = {root.file(L"system")};
    const struct {
        std::wstring folder;
        std::wstring collected;
    } rows[] = {
        {root.file(L"system\\Company\\log"), root.file(L"moved\\Company\\log")},
        {root.file(L"SYSTEM\\Company\\log\\"), root.file(L"moved\\Company\\log")},
        {root.file(L"system"), root.file(L"moved")},
        {root.file(L"systemic\\x"), root.file(L"systemic\\x")},
        {root.file(L"system\\Linked Company"), root.file(L"moved\\Linked Company")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.folder));
        const std::wstring collected = placed_folder_path(row.folder, system_folders);
        EXPECT_EQ(nocase::compare(collected, row.collected), 0) << testing::PrintToString(collected);
    }
    const win::unique_handle marker(CreateFileW(root.file(L"system\\Linked Company\\marker.log").c_str(),
                                                GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(marker);
    EXPECT_FALSE(lies_within(final_path_of(marker.get()),
                             placed_folder_path(root.file(L"system\\Linked Company"), system_folders)));
}

// A system folder counts where the system puts it now, and where it lay before only when that old
// place is the same folder: the link an administrator's move leaves there. An old place that is a
// folder of its own, a link to anywhere else or nothing at all does not count.
TEST(SystemFoldersTest, AnOldPlaceCountsOnlyAsTheSameFolder) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const test_support::temp_folder root;
    const test_support::temp_folder outside;
    ASSERT_TRUE(CreateDirectoryW(root.file(L"D-ProgramData").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(root.file(L"a folder of its own").c_str(), nullptr));
    const test_support::unix_link moved(root.file(L"ProgramData"), root.file(L"D-ProgramData"));
    const test_support::unix_link elsewhere(root.file(L"Elsewhere"), outside.path());
    ASSERT_TRUE(moved.made() && elsewhere.made());
    const std::wstring now = root.file(L"D-ProgramData");
    const struct {
        const char* name;
        std::wstring before;
        std::vector<std::wstring> trusted;
    } rows[] = {
        {"the link a move left", root.file(L"ProgramData"), {now, root.file(L"ProgramData")}},
        {"the same folder, never moved", now, {now}},
        {"a folder of its own", root.file(L"a folder of its own"), {now}},
        {"a link to anywhere else", root.file(L"Elsewhere"), {now}},
        {"nothing", root.file(L"missing"), {now}},
        {"no old place known", L"", {now}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trusted_system_folders({{now, row.before}}), row.trusted);
    }
    const std::vector<std::wstring> trusted = trusted_system_folders({{now, root.file(L"ProgramData")}});
    EXPECT_EQ(nocase::compare(placed_folder_path(root.file(L"ProgramData\\Velmora\\log"), trusted),
                              root.file(L"D-ProgramData\\Velmora\\log")),
              0);
}

} // namespace
} // namespace zel::files
