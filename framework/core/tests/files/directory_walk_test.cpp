// The directory walker: masks, recursion, skipped directories, a symbolic-link cycle made from
// the Linux side (walk_fixture beside this executable, see CMakeLists.txt), and sub-folders
// that cannot be read.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/log_test_support.h"

#include "framework/core/files/directory_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace zel::files {
namespace {

using test_support::caught;
using test_support::temp_folder;
using test_support::write_file;

// root: a.log, b.txt, old\c.log, x.log\d.log, x.log\e.txt
class directory_walk_test : public ::testing::Test {
protected:
    // The folders come first because write_file needs them to exist. x.log is a folder whose name
    // looks like a file's, so the mask *.log matches both files and a folder. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        for (const wchar_t* folder : {L"old", L"x.log"}) {
            ASSERT_TRUE(CreateDirectoryW(root_.file(folder).c_str(), nullptr));
        }
        for (const wchar_t* file : {L"a.log", L"b.txt", L"old\\c.log", L"x.log\\d.log", L"x.log\\e.txt"}) {
            ASSERT_TRUE(write_file(root_.file(file), "12345"));
        }
    }

    // Each entry's path relative to the root, in walk order.
    std::vector<std::wstring> walk(const std::wstring& mask, bool recursive, bool skip_directories,
                                   const detail::find_first_function* find_first = nullptr) const {
        std::vector<std::wstring> seen;
        const directory_callback record = [&](const std::wstring& folder, const WIN32_FIND_DATAW& entry) {
            // The root and one separator are cut off the front: with the root C:\t, C:\t\old\c.log
            // loses 5 characters and becomes old\c.log. This needs folder to start with the root
            // exactly as it was passed in.
            seen.push_back((folder + L"\\" + entry.cFileName).substr(root_.path().size() + 1));
        };
        // A given find_first goes to the detail overload in place of FindFirstFileW, so that a
        // test can make chosen folders fail. Without one the walk takes the public function.
        if (find_first != nullptr) {
            detail::enumerate_directory(root_.path(), mask, record, recursive, skip_directories, *find_first);
        } else {
            enumerate_directory(root_.path(), mask, record, recursive, skip_directories);
        }
        return seen;
    }

    // Used where the order of the walk does not matter. A set also hides an entry reported twice,
    // so these comparisons show which paths were seen, not how often.
    static std::set<std::wstring> as_set(const std::vector<std::wstring>& paths) {
        return {paths.begin(), paths.end()};
    }

    temp_folder root_;
};

TEST_F(directory_walk_test, recursion_enters_only_folders_that_match_the_mask) {
    const std::vector<std::wstring> seen = walk(L"*.log", true, false);
    // The mask applies to folders as well as files. The folder old does not match, so old\c.log is
    // not reached; x.log is entered, but its e.txt is filtered out.
    EXPECT_EQ(as_set(seen), (std::set<std::wstring>{L"a.log", L"x.log", L"x.log\\d.log"}));
    // Both iterators point into the same vector, so comparing them compares positions in the walk.
    // A missing x.log would give end() and fail the check as well.
    const auto folder = std::find(seen.begin(), seen.end(), L"x.log");
    const auto content = std::find(seen.begin(), seen.end(), L"x.log\\d.log");
    EXPECT_LT(folder, content) << "a directory comes before its contents";
}

// skip_directories affects what is reported, not where the walk goes: old and x.log are absent
// from the first result while their files are present.
TEST_F(directory_walk_test, skipped_directories_are_still_entered) {
    EXPECT_EQ(as_set(walk(L"*", true, true)), (std::set<std::wstring>{L"a.log", L"b.txt", L"old\\c.log",
                                                                      L"x.log\\d.log", L"x.log\\e.txt"}));
    EXPECT_EQ(as_set(walk(L"*", false, false)), (std::set<std::wstring>{L"a.log", L"b.txt", L"old", L"x.log"}));
}

TEST_F(directory_walk_test, no_match_is_an_empty_walk_and_a_missing_root_an_error) {
    // FindFirstFileW fails both for a mask without a match and for a missing folder. It sets
    // ERROR_FILE_NOT_FOUND for the first and ERROR_PATH_NOT_FOUND for the second, and just the
    // second is an error to the caller.
    EXPECT_TRUE(walk(L"*.none", true, false).empty());
    const std::wstring missing = root_.file(L"missing");
    // The empty callback would throw if it were called. The missing root fails before any entry is
    // found, so it is not reached.
    const auto e = caught<exceptions::error>([&] { enumerate_directory(missing, L"*", {}, false, false); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(e->what(), "Unable to enumerate directory '" + utf16_to_utf8(missing) + "\\*'!");
    // list_directory turns the same missing root into an empty list, so its callers cannot tell it
    // from an empty folder by the result alone.
    EXPECT_TRUE(list_directory(missing, L"*", true, false).empty());
}

TEST_F(directory_walk_test, plain_listing_gives_full_paths) {
    std::vector<std::wstring> paths = list_directory(root_.path(), L"*.txt", true, true);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::wstring>{root_.file(L"b.txt")})) << "x.log is not entered with *.txt";
    EXPECT_EQ(list_directory(root_.path() + L"\\", L"b.txt", false, false),
              (std::vector<std::wstring>{root_.file(L"b.txt")}))
        << "a trailing separator of the root is not doubled";
}

TEST_F(directory_walk_test, an_unreadable_sub_folder_is_skipped) {
    const std::wstring denied = root_.file(L"old\\*");
    const detail::find_first_function deny_old = [&](const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
        if (pattern == denied) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return FindFirstFileW(pattern.c_str(), &entry);
    };
    // The folder old is still listed, because its entry comes from the search of the root; what is
    // missing is its content.
    EXPECT_EQ(as_set(walk(L"*", true, false, &deny_old)),
              (std::set<std::wstring>{L"a.log", L"b.txt", L"old", L"x.log", L"x.log\\d.log", L"x.log\\e.txt"}));
}

// Each folder left out is named with its code, so that a listing's caller can say what it lacks.
TEST_F(directory_walk_test, an_unreadable_sub_folder_is_named_to_the_caller) {
    const detail::find_first_function deny_old = [&](const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
        if (pattern == root_.file(L"old\\*")) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return FindFirstFileW(pattern.c_str(), &entry);
    };
    std::vector<std::pair<std::wstring, DWORD>> left_out;
    // The entries themselves are ignored here. The last argument is the one under test: it
    // receives the folder that could not be read and its error code.
    detail::enumerate_directory(
        root_.path(), L"*", [](const std::wstring&, const WIN32_FIND_DATAW&) {}, true, false, deny_old,
        [&](const std::wstring& folder, DWORD code) { left_out.emplace_back(folder, code); });
    // The folder is named without the mask, and it is the sole one reported although x.log was
    // searched too.
    EXPECT_EQ(left_out, (std::vector<std::pair<std::wstring, DWORD>>{{root_.file(L"old"), ERROR_ACCESS_DENIED}}));
    // A root that is missing is nothing left out.
    left_out.clear();
    EXPECT_TRUE(list_directory(root_.file(L"missing"), L"*", true, true,
                               [&](const std::wstring& folder, DWORD code) { left_out.emplace_back(folder, code); })
                    .empty());
    EXPECT_TRUE(left_out.empty());
}

TEST_F(directory_walk_test, an_unreadable_root_still_throws) {
    const detail::find_first_function deny_all = [](const std::wstring&, WIN32_FIND_DATAW&) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    };
    // The same code that is passed over for a sub-folder reaches the caller when it concerns the
    // root, since nothing at all could then be listed.
    EXPECT_EQ(test_support::error_code_of([&] { walk(L"*", true, false, &deny_all); }), ERROR_ACCESS_DENIED);
}

TEST_F(directory_walk_test, callback_exceptions_pass_unchanged) {
    // The walk must not wrap the callback's exception in its own enumeration error, or the code 42
    // would be lost to the caller.
    const auto e = caught<exceptions::error>([&] {
        enumerate_directory(
            root_.path(), L"*", [](const std::wstring&, const WIN32_FIND_DATAW&) { throw exceptions::error(42, "stop"); },
            true, false);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), 42);
}

TEST(directory_walk, a_symbolic_link_cycle_is_reported_but_not_entered) {
    // walk_fixture: a.txt, sub\b.txt and sub\loop, a Unix symbolic link to "..".
    const std::wstring fixture = test_support::beside_own_executable(L"walk_fixture");
    ASSERT_NE(GetFileAttributesW((fixture + L"\\sub\\loop").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the build makes the fixture beside core_tests.exe";
    std::map<std::wstring, DWORD> seen;
    enumerate_directory(
        fixture, L"*",
        [&](const std::wstring& folder, const WIN32_FIND_DATAW& entry) {
            // The attributes are kept by relative path. If the walk entered the loop, it would add
            // keys such as sub\loop\a.txt, and the count below would exceed four.
            seen[(folder + L"\\" + entry.cFileName).substr(fixture.size() + 1)] = entry.dwFileAttributes;
        },
        true, false);
    // The count must be checked before seen is indexed, because operator[] on a map inserts a key
    // that is absent.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.count(L"a.txt") && seen.count(L"sub") && seen.count(L"sub\\b.txt"));
    // Both bits are required, hence the comparison with the full mask: a test for nonzero would
    // accept an ordinary folder.
    EXPECT_EQ(seen[L"sub\\loop"] & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});
}

} // namespace
} // namespace zel::files
