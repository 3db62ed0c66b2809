// Creating and removing folders, and the WOW64 redirection guard on the prefix's real System32.
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/handles/handle.h"
#include "framework/core/system/image_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace zel::files {
namespace {

using environment::platform;
using test_support::linked_folder;
using test_support::temp_folder;
using test_support::unix_link;

// Exercises folder creation, removal of single folders, trees and files, and the guard that
// switches WOW64 redirection off, all on the real file system. Each removal test builds its own
// tree in a temporary folder, removes it, and then looks at both the return value and what is left
// on disk. The link tests place a target outside the tree and require it to stay whole, whether
// the link is there from the start or takes a folder's place during the removal. They check
// through the reparse attribute that a link really is one.
bool is_link(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(directories, create_makes_every_missing_parent) {
    const temp_folder root;
    // Mixes both separators on purpose: the forward slash has to split off a parent as the
    // backslash does.
    const std::wstring deep = root.path() + L"\\a\\b/c";
    EXPECT_TRUE(create_directories(deep));
    EXPECT_TRUE(is_directory(root.path() + L"\\a"));
    EXPECT_TRUE(is_directory(root.path() + L"\\a\\b"));
    EXPECT_TRUE(is_directory(deep));
}

TEST(directories, create_of_an_existing_folder_is_true_with_last_error_183) {
    const temp_folder root;
    EXPECT_TRUE(create_directories(root.path()));
    // Success alone does not tell a new folder from an old one; the last error does, so it must
    // survive until create_directories returns. It is read here before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(directories, create_fails_where_a_file_is_in_the_way) {
    const temp_folder root;
    ASSERT_TRUE(test_support::write_file(root.file(L"file"), "x"));
    // An existing name is accepted only if it is a folder. The file blocks both as the last part
    // of the path and as a parent of it.
    EXPECT_FALSE(create_directories(root.file(L"file")));
    EXPECT_FALSE(create_directories(root.file(L"file") + L"\\below"));
}

TEST(directories, remove_clears_read_only_and_removes_one_empty_folder) {
    const temp_folder root;
    const std::wstring folder = root.file(L"ro");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Windows refuses to remove a folder with the read-only attribute, so remove_directory has to
    // clear it first.
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(remove_directory(folder));
    EXPECT_FALSE(is_directory(folder));
}

TEST(directories, remove_refuses_a_folder_with_content_and_an_empty_path) {
    const temp_folder root;
    const std::wstring folder = root.file(L"full");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(folder + L"\\x.txt", "x"));
    // Content is never removed along with the folder here; that is left to remove_directory_tree.
    EXPECT_FALSE(remove_directory(folder));
    EXPECT_TRUE(is_directory(folder));
    EXPECT_FALSE(remove_directory(L""));
}

TEST(directories, remove_tree_removes_everything_below_deepest_first) {
    const temp_folder root;
    const std::wstring tree = root.file(L"tree");
    ASSERT_TRUE(create_directories(tree + L"\\a\\b\\empty"));
    ASSERT_TRUE(test_support::write_file(tree + L"\\top.txt", "x"));
    ASSERT_TRUE(test_support::write_file(tree + L"\\a\\b\\deep.txt", "x"));
    // Read-only is set on a file and on a folder above it, since each would stop its own deletion
    // and with it that of all its parents.
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\a\\b\\deep.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\a").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(remove_directory_tree(tree));
    EXPECT_FALSE(is_directory(tree));
    EXPECT_FALSE(remove_directory_tree(L""));
}

TEST(directories, remove_tree_keeps_what_is_held_open_with_the_folders_above_it) {
    const temp_folder root;
    const std::wstring tree = root.file(L"held");
    ASSERT_TRUE(create_directories(tree + L"\\a"));
    ASSERT_TRUE(test_support::write_file(tree + L"\\a\\held.txt", "x"));
    ASSERT_TRUE(test_support::write_file(tree + L"\\free.txt", "x"));
    {
        // A share mode of 0 also denies deletion to others, so held.txt cannot go while this
        // handle is open.
        const win::unique_handle held(CreateFileW((tree + L"\\a\\held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_FALSE(remove_directory_tree(tree));
        // One failure does not stop the work: the file beside the blocked folder is gone although
        // the call as a whole returns false.
        EXPECT_EQ(GetFileAttributesW((tree + L"\\free.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(GetFileAttributesW((tree + L"\\a\\held.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // With the handle closed, a second call finishes what the first one left, so a partly removed
    // tree can simply be tried again.
    EXPECT_TRUE(remove_directory_tree(tree));
}

// A link to a folder, where the removal starts or inside the tree, is removed as a link (Windows)
// or left as it is (Wine, which cannot remove a Unix link without its target); what it points
// to keeps everything, an empty folder too.
TEST(directories, remove_tree_never_follows_a_link) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const struct {
        const char* name;
        const wchar_t* link;  // below the tree; empty: the tree itself is the link
        bool target_with_contents;
    } rows[] = {
        {"the start is a link to a folder with files", L"", true},
        {"the start is a link to an empty folder", L"", false},
        {"a link inside to a folder with files", L"\\a\\link", true},
        {"a link inside to an empty folder", L"\\a\\link", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const temp_folder root;
        const std::wstring tree = root.file(L"tree");
        // With an empty link the joined path is the tree itself. Nothing may be created there
        // beforehand, because the link needs that name.
        const bool inside = *row.link != L'\0';
        if (inside) {
            ASSERT_TRUE(create_directories(tree + L"\\a"));
            ASSERT_TRUE(test_support::write_file(tree + L"\\a\\mine.txt", "x"));
        }
        const linked_folder target(root.file(L"target"), row.target_with_contents);
        const unix_link link(tree + row.link, target.path());
        ASSERT_TRUE(link.made()) << link.error();
        // If the link did not show as a reparse point, the removal would see an ordinary folder
        // and the row would test something else.
        ASSERT_TRUE(is_link(tree + row.link));

        const bool removed = remove_directory_tree(tree);
        // missing() lists what has gone from the target, so an empty list means that nothing was
        // removed through the link.
        EXPECT_EQ(target.missing(), std::vector<std::wstring>{});
        EXPECT_TRUE(is_link(tree + row.link)) << "a Unix link stays under Wine";
        EXPECT_FALSE(removed) << "the link is still there";
        if (inside) {
            EXPECT_EQ(GetFileAttributesW((tree + L"\\a\\mine.txt").c_str()), INVALID_FILE_ATTRIBUTES)
                << "the rest of the tree goes";
        }
    }
}

// A folder that a link replaces after the listing showed it as a folder, just before the removal
// enters it: the removal checks what it enters, and never follows the link.
TEST(directories, remove_tree_never_follows_a_link_put_in_place_of_a_folder_it_enters) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    // An empty suffix swaps the starting folder itself, the other one a folder found while
    // listing; both ways into a folder need the check.
    for (const wchar_t* replaced : {L"", L"\\a"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(L"tree") + replaced));
        const temp_folder root;
        const std::wstring tree = root.file(L"tree");
        ASSERT_TRUE(create_directories(tree + L"\\a\\b"));
        ASSERT_TRUE(test_support::write_file(tree + L"\\a\\b\\mine.txt", "x"));
        const linked_folder target(root.file(L"target"));
        // The link is made in the middle of the removal but has to outlive it, as it is examined
        // afterwards.
        std::unique_ptr<unix_link> link;
        const bool removed = detail::remove_directory_tree(tree, [&](const std::wstring& folder) {
            // The callback runs for each folder about to be entered. The test on link makes the
            // swap happen once, at the chosen folder.
            if (folder == tree + replaced && !link) {
                // The real folder is moved away, not deleted, which frees its name for the link
                // while its content stays intact.
                ASSERT_TRUE(MoveFileW(folder.c_str(), root.file(L"moved-away").c_str())) << GetLastError();
                link = std::make_unique<unix_link>(folder, target.path());
                ASSERT_TRUE(link->made()) << link->error();
            }
        });
        // A failed assertion inside the callback leaves only the callback, so this one makes sure
        // that the swap was reached before the results are judged.
        ASSERT_TRUE(link);
        EXPECT_EQ(target.missing(), std::vector<std::wstring>{});
        EXPECT_FALSE(removed) << "the link is still there";
        EXPECT_TRUE(is_link(tree + replaced));
    }
}

// A file is deleted as itself, read-only or not, a hard link as its own name; a link to a file
// never deletes its target (Windows deletes the link, Wine cannot and leaves it).
TEST(directories, delete_file_itself_never_deletes_what_a_link_points_to) {
    const test_support::temp_folder root;
    ASSERT_TRUE(create_directories(root.file(L"elsewhere")));
    const std::wstring target = root.file(L"elsewhere\\victim.txt");
    const std::wstring beside = root.file(L"victim.txt");
    ASSERT_TRUE(test_support::write_file(target, "keep"));
    ASSERT_TRUE(test_support::write_file(beside, "keep"));
    // Read-only makes a wrong step visible: clearing the attribute through the link would change
    // this file even if the deletion then failed.
    ASSERT_TRUE(SetFileAttributesW(beside.c_str(), FILE_ATTRIBUTE_READONLY));
    const bool wine = test_support::under_wine();
    const struct {
        const char* name;
        std::wstring path;
        std::wstring link_to;  // empty: a plain file of its own
        unix_link::kind kind;
        bool deleted;
        DWORD error;
    } rows[] = {
        {"a file", root.file(L"plain.txt"), L"", unix_link::kind::symbolic, true, 0},
        {"a link to a file in another folder", root.file(L"link.txt"), target, unix_link::kind::symbolic, false,
         ERROR_NOT_A_REPARSE_POINT},
        {"a link named like a marker to a read-only file beside it", root.file(L"run-78-1.lock"), beside,
         unix_link::kind::symbolic, false, ERROR_NOT_A_REPARSE_POINT},
        {"a hard link", root.file(L"hard.txt"), target, unix_link::kind::hard, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<unix_link> link;
        if (row.link_to.empty()) {
            ASSERT_TRUE(test_support::write_file(row.path, "mine"));
            // The plain file is read-only too, so deleting it needs the attribute cleared, the
            // very step that must not reach a link's target.
            ASSERT_TRUE(SetFileAttributesW(row.path.c_str(), FILE_ATTRIBUTE_READONLY));
        } else if (wine) {
            link = std::make_unique<unix_link>(row.path, row.link_to, row.kind);
            ASSERT_TRUE(link->made()) << link->error();
        } else {
            // Unix links can only be made under Wine, so elsewhere the plain file is the one row
            // that runs.
            continue;
        }
        const bool deleted = delete_file_itself(row.path);
        // Read at once, since the checks that follow may make system calls that replace it.
        const DWORD error = GetLastError();
        EXPECT_EQ(deleted, row.deleted);
        if (!row.deleted) {
            EXPECT_EQ(error, row.error);
        }
        EXPECT_EQ(test_support::file_exists(row.path), !row.deleted);
        // For the hard link the content is still reachable here by the other name: deleting one
        // name does not delete the file while another remains.
        EXPECT_EQ(test_support::read_shared(target), "keep");
        EXPECT_EQ(test_support::read_shared(beside), "keep");
        EXPECT_EQ(GetFileAttributesW(beside.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY})
            << "the target's attributes are left as they are";
    }
    // A folder is refused with an error of its own, so that a caller can tell it from a file that
    // could not be deleted.
    EXPECT_FALSE(delete_file_itself(root.file(L"elsewhere")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(delete_file_itself(root.file(L"missing.txt")));
    SetFileAttributesW(beside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Links to files inside a tree: the removal never deletes what they point to, names each link it
// leaves, and removes the rest.
TEST(directories, remove_tree_never_deletes_what_a_link_to_a_file_points_to) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const temp_folder root;
    const std::wstring tree = root.file(L"tree");
    ASSERT_TRUE(create_directories(tree + L"\\sub"));
    ASSERT_TRUE(test_support::write_file(tree + L"\\mine.txt", "x"));
    const std::wstring target = root.file(L"victim.txt");
    ASSERT_TRUE(test_support::write_file(target, "keep"));
    const unix_link inner(tree + L"\\inner-link.txt", target);
    const unix_link deep(tree + L"\\sub\\deep-link.txt", target);
    ASSERT_TRUE(inner.made()) << inner.error();
    ASSERT_TRUE(deep.made()) << deep.error();
    std::vector<std::wstring> left;
    // The callback gets the path and the Win32 error of each entry that stays, so a caller can
    // name the leftovers and not just learn that the result was false.
    EXPECT_FALSE(remove_directory_tree(tree, [&](const std::wstring& link, DWORD error) {
        left.push_back(link);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_A_REPARSE_POINT));
    }));
    EXPECT_EQ(test_support::read_shared(target), "keep");
    // The order in which the links are reported is not part of what is tested, so both lists are
    // compared in sorted form.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{tree + L"\\inner-link.txt", tree + L"\\sub\\deep-link.txt"}));
    EXPECT_FALSE(test_support::file_exists(tree + L"\\mine.txt"));
}

TEST(fs_redirection_auto, shows_the_native_system32_while_it_lives) {
    const std::wstring kernel32 = L"C:\\windows\\system32\\kernel32.dll";
    // For a 32-bit process, WOW64 turns this System32 path into SysWOW64, so the same name leads
    // to the x86 file until redirection is off.
    EXPECT_EQ(environment::get_image_platform(kernel32), platform::x86) << "redirected to syswow64";
    {
        // Held through the base class, so the reset at the end of the block also shows that
        // destruction by a base pointer restores redirection.
        const std::unique_ptr<fs_redirection> guard = std::make_unique<fs_redirection_auto>();
        EXPECT_TRUE(static_cast<const fs_redirection_auto&>(*guard).disabled());
        EXPECT_EQ(environment::get_image_platform(kernel32), platform::x64);
    }
    EXPECT_EQ(environment::get_image_platform(kernel32), platform::x86) << "redirection is back";
}

TEST(fs_redirection_auto, is_per_thread) {
    const fs_redirection_auto guard;
    ASSERT_TRUE(guard.disabled());
    // Written by the other thread and read only after join, so it needs no lock. The new thread
    // starts with redirection on, although the guard on this thread is still alive.
    platform seen_elsewhere{};
    std::thread([&] { seen_elsewhere = environment::get_image_platform(L"C:\\windows\\system32\\kernel32.dll"); })
        .join();
    EXPECT_EQ(seen_elsewhere, platform::x86);
}

} // namespace
} // namespace zel::files
