// Listing another program's folder through the door: a folder that leads elsewhere is not listed
// and its line names only the folder as the product's path names it; a sub-folder or a file that
// leads elsewhere is left out the same way; the sound neighbours (the folder in another written
// form, in other letter case, by its short name, a system folder an administrator moved) list
// whole; a file another program holds unshared is still measured; and the product's write test
// makes nothing behind a link.
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/files/directory_listing.h"
#include "framework/core/files/foreign_file.h"
#include "framework/core/files/foreign_folder.h"
#include "framework/core/files/path_text.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zel::files {
namespace {

using test_support::temp_folder;
using test_support::unix_link;

// A token in the name of every file of a user's, which must never be said or listed.
constexpr const wchar_t* token = L"TOKEN-7f3a";

std::mutex said_lock;
std::vector<std::wstring> said;

void record(const std::wstring& line) noexcept {
    const std::lock_guard guard(said_lock);
    said.push_back(line);
}

class ForeignFolder : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::under_wine()) {
            GTEST_SKIP() << "its links are Unix links, which need Wine";
        }
        set_foreign_refusal_reporter(&record);
        const std::lock_guard guard(said_lock);
        said.clear();
    }
    void TearDown() override {
        set_foreign_refusal_reporter(nullptr);
        detail::set_door_system_folder_places({});
    }

    static std::vector<std::wstring> lines() {
        const std::lock_guard guard(said_lock);
        return said;
    }

    // A user's folder with files whose names carry the token, one in a sub-folder.
    void plant_user_files() {
        ASSERT_TRUE(CreateDirectoryW(user_.file(L"sub").c_str(), nullptr));
        ASSERT_TRUE(test_support::write_file(user_.file(std::wstring(token) + L"-diary.dll"), "USER-SECRET"));
        ASSERT_TRUE(test_support::write_file(user_.file(std::wstring(L"sub\\") + token + L"-notes.txt"), "USER"));
    }

    // The entries' paths relative to the folder, and the lines said.
    std::set<std::wstring> listed(const std::wstring& folder, const std::wstring& relative_to) const {
        std::set<std::wstring> names;
        const foreign_folder opened = open_foreign_folder(folder, foreign_use::list);
        for (const directory_entry& entry : list_directory_entries(L"*", true, true, opened)) {
            names.insert(entry.path.substr(relative_to.size() + 1));
        }
        return names;
    }

    static void expect_no_token() {
        for (const std::wstring& line : lines()) {
            EXPECT_EQ(line.find(token), std::wstring::npos) << utf16_to_utf8(line);
        }
    }

    temp_folder product_;
    temp_folder user_;
};

TEST_F(ForeignFolder, AFolderThatLeadsElsewhereIsNotListedAndItsLineNamesOnlyItself) {
    plant_user_files();
    ASSERT_TRUE(CreateDirectoryW(product_.file(L"company").c_str(), nullptr));
    const unix_link log(product_.file(L"log"), user_.path());
    const unix_link company(product_.file(L"company\\Velmora"), user_.path());
    ASSERT_TRUE(log.made() && company.made());
    for (const std::wstring& folder : {product_.file(L"log"), product_.file(L"company\\Velmora\\sub")}) {
        SCOPED_TRACE(utf16_to_utf8(folder));
        {
            const std::lock_guard guard(said_lock);
            said.clear();
        }
        const foreign_folder opened = open_foreign_folder(folder, foreign_use::list);
        EXPECT_FALSE(opened.listable());
        EXPECT_TRUE(is_refusal(opened.error()));
        EXPECT_TRUE(list_foreign_files(opened, L"*", true).empty());
        ASSERT_EQ(lines().size(), 1u);
        const std::wstring line = lines().front();
        EXPECT_EQ(line.rfind(L"The folder \"" + folder + L"\" is left out of the listing: it is a link, or a folder "
                                                          L"above it is one, and what it leads to may be anyone's",
                             0),
                  0u)
            << utf16_to_utf8(line);
        EXPECT_EQ(line.find(user_.path()), std::wstring::npos) << "never where it leads";
    }
    expect_no_token();
}

TEST_F(ForeignFolder, ASubFolderOrAFileThatLeadsElsewhereIsLeftOutOfTheListing) {
    plant_user_files();
    ASSERT_TRUE(CreateDirectoryW(product_.file(L"own").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(product_.file(L"own\\product.log"), "PRODUCT"));
    ASSERT_TRUE(test_support::write_file(product_.file(L"top.log"), "PRODUCT"));
    const unix_link sub(product_.file(L"linked"), user_.path());
    const unix_link file(product_.file(L"libcef.dll"), user_.file(std::wstring(token) + L"-diary.dll"));
    ASSERT_TRUE(sub.made() && file.made());

    const foreign_folder folder = open_foreign_folder(product_.path(), foreign_use::list);
    ASSERT_TRUE(folder.listable());
    std::set<std::wstring> names;
    for (const directory_entry& entry : list_directory_entries(L"*", true, true, folder)) {
        names.insert(entry.path.substr(product_.path().size() + 1));
        EXPECT_EQ(entry.size, 7u) << utf16_to_utf8(entry.path);
    }
    EXPECT_EQ(names, (std::set<std::wstring>{L"own\\product.log", L"top.log"}));
    EXPECT_EQ(get_directory_size(folder, L"*", true), 14u) << "the linked file's size counts nothing";
    const std::vector<std::wstring> said_lines = lines();
    const auto says = [&](const std::wstring& start) {
        return std::count_if(said_lines.begin(), said_lines.end(),
                             [&](const std::wstring& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(says(L"The folder \"" + product_.file(L"linked") + L"\" is left out of the listing: it is a link"), 2)
        << "once for each walk";
    EXPECT_EQ(says(L"The file \"" + product_.file(L"libcef.dll") + L"\" is left out of the listing: it is a link"), 2);
    EXPECT_EQ(said_lines.size(), 4u);
    expect_no_token();
}

// Every form a product may write its folder in, its letter case and its short name list the
// same files, and nothing is said.
TEST_F(ForeignFolder, EveryFormOfTheFolderListsItWhole) {
    const std::wstring own = product_.file(L"Velmora Data");
    ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((own + L"\\log").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(own + L"\\log\\a.log", "abc"));
    ASSERT_TRUE(test_support::write_file(own + L"\\b.dll", "abcd"));
    std::wstring forward = own;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    std::wstring upper = own;
    std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
    wchar_t short_form[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(own.c_str(), short_form, MAX_PATH), 0u);
    const std::set<std::wstring> whole = {L"log\\a.log", L"b.dll"};
    const std::wstring forms[] = {own, forward, own + L"\\", L"\\\\?\\" + own, L"\\\\.\\" + own, upper, short_form};
    for (const std::wstring& form : forms) {
        SCOPED_TRACE(utf16_to_utf8(form));
        EXPECT_EQ(listed(form, plain_path(form)), whole);
    }
    EXPECT_TRUE(lines().empty());
}

// An administrator moved a system folder and left a link in its old place: the old place is the
// same folder. An old place that leads anywhere else is no system folder of the door's.
TEST_F(ForeignFolder, ASystemFolderAnAdministratorMovedCountsWhereItWasToo) {
    ASSERT_TRUE(CreateDirectoryW(product_.file(L"D-ProgramData").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(product_.file(L"D-ProgramData\\Velmora").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(product_.file(L"D-ProgramData\\Velmora\\a.log"), "abc"));
    const unix_link old_place(product_.file(L"ProgramData"), product_.file(L"D-ProgramData"));
    plant_user_files();
    const unix_link other_place(product_.file(L"Other"), user_.path());
    ASSERT_TRUE(old_place.made() && other_place.made());

    detail::set_door_system_folder_places({{product_.file(L"D-ProgramData"), product_.file(L"ProgramData")}});
    EXPECT_EQ(listed(product_.file(L"ProgramData\\Velmora"), product_.file(L"ProgramData\\Velmora")),
              (std::set<std::wstring>{L"a.log"}));
    EXPECT_TRUE(lines().empty());

    detail::set_door_system_folder_places({{product_.file(L"D-ProgramData"), product_.file(L"Other")}});
    EXPECT_FALSE(open_foreign_folder(product_.file(L"Other\\sub"), foreign_use::list).listable());
    EXPECT_EQ(lines().size(), 1u);
    expect_no_token();
}

// A file another program holds without sharing its reading is judged and measured all the same;
// it has no handle to read more from.
TEST_F(ForeignFolder, AFileHeldUnsharedIsStillMeasured) {
    ASSERT_TRUE(test_support::write_file(product_.file(L"held.log"), "12345"));
    const win::unique_handle held(
        CreateFileW(product_.file(L"held.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const foreign_folder folder = open_foreign_folder(product_.path(), foreign_use::list);
    const foreign_file_facts facts = foreign_file_facts_of(product_.file(L"held.log"), folder);
    EXPECT_EQ(facts.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(facts.size, 5u);
    EXPECT_NE(facts.written, 0u);
    EXPECT_FALSE(facts.file);
}

// A walk into a link that leads back up the tree ends: the link is left out with its line.
TEST_F(ForeignFolder, ALinkCycleIsLeftOut) {
    // walk_fixture: a.txt, sub\b.txt and sub\loop, a Unix symbolic link to "..".
    const std::wstring fixture = test_support::beside_own_executable(L"walk_fixture");
    EXPECT_EQ(listed(fixture, fixture), (std::set<std::wstring>{L"a.txt", L"sub\\b.txt"}));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines().front().rfind(L"The folder \"" + fixture + L"\\sub\\loop\" is left out of the listing", 0), 0u);
}

// The product's write test makes and deletes a file of its own in its folder, leaves a file that
// is there as it is, and makes nothing where a link on the way leads.
TEST_F(ForeignFolder, TheWriteTestMakesNothingBehindALink) {
    const std::wstring program = product_.file(L"program");
    ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
    const write_probe made = probe_foreign_write(program + L"\\test", program);
    EXPECT_EQ(made.created, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(made.deleted, std::optional<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetFileAttributesW((program + L"\\test").c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_TRUE(test_support::write_file(program + L"\\test", "theirs"));
    const write_probe existing = probe_foreign_write(program + L"\\test", program);
    EXPECT_EQ(existing.created, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(existing.deleted);
    EXPECT_EQ(test_support::read_shared(program + L"\\test"), "theirs");

    const unix_link linked(product_.file(L"linked program"), user_.path());
    ASSERT_TRUE(linked.made());
    const write_probe refused =
        probe_foreign_write(product_.file(L"linked program\\test"), product_.file(L"linked program"));
    EXPECT_TRUE(is_refusal(refused.created));
    EXPECT_FALSE(refused.deleted);
    EXPECT_TRUE(user_.names().empty()) << "nothing made in the user's folder";
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines().front().find(user_.path()), std::wstring::npos);
}

} // namespace
} // namespace zel::files
