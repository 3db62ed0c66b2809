// Temporary folders (TMP and TEMP set per test), unique names and one-attempt deletion.
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/child_process.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/files/scoped_environment.h"

#include "framework/core/files/directories.h"
#include "framework/core/files/temp_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace zel::files {
namespace {

using test_support::caught;
using test_support::scoped_environment;
using test_support::temp_folder;

// The fresh root holds neither "new" nor "tmp", so two levels of folders have to be made before
// the path comes back exactly as TMP gave it.
TEST(temp_files, tmp_naming_a_new_folder_creates_it) {
    const temp_folder root;
    const std::wstring wanted = root.path() + L"\\new\\tmp";
    const scoped_environment tmp(L"TMP", wanted);
    EXPECT_EQ(get_temp_directory(), wanted);
    EXPECT_TRUE(is_directory(wanted));
}

// Each row spoils TMP in its own way while TEMP names a usable folder. The relative row is refused
// on principle: it could be made below the current folder, but its meaning would change with that
// folder.
TEST(temp_files, an_unusable_tmp_gives_way_to_temp) {
    const temp_folder root;
    ASSERT_TRUE(test_support::write_file(root.file(L"a_file"), "x"));
    const struct {
        const char* name;
        std::optional<std::wstring> tmp;
    } rows[] = {
        {"a file in the way", root.file(L"a_file")},
        {"below a file", root.file(L"a_file") + L"\\sub"},
        {"an unmapped drive", std::wstring(L"Q:\\zel_tmp")},
        {"a relative folder", std::wstring(L"relative\\tmp")},
        {"not defined", std::nullopt},
    };
    for (const auto& row : rows) {
        // Both variables are set anew for each row and put back when the iteration ends, so no row
        // sees the values of the one before.
        const scoped_environment tmp(L"TMP", row.tmp);
        const scoped_environment temp(L"TEMP", root.path());
        EXPECT_EQ(get_temp_directory(), root.path()) << row.name;
    }
    // Expanding an undefined variable can leave the text %TMP% as it is, which would then pass for
    // a folder name relative to the current folder.
    EXPECT_EQ(GetFileAttributesW(L"%TMP%"), INVALID_FILE_ATTRIBUTES) << "no folder named %TMP% was made";
    // Looking for the parent alone is enough: relative\tmp cannot exist without it.
    EXPECT_EQ(GetFileAttributesW(L"relative"), INVALID_FILE_ATTRIBUTES);
}

// TMP is missing and TEMP lies on a drive taken to be unmapped, so both drop out and the next
// choice shows. The result is compared letter by letter, so the Windows folder must read
// C:\windows, as it does in a Wine prefix.
TEST(temp_files, without_tmp_and_temp_the_windows_temp_folder_is_used) {
    const scoped_environment tmp(L"TMP", std::nullopt);
    const scoped_environment temp(L"TEMP", L"Q:\\zel_unusable");
    EXPECT_EQ(get_temp_directory(), L"C:\\windows\\Temp");
}

// Candidates are functions called in order, and one can drop out in two ways: by throwing itself,
// as b does, or by being refused by the check, as a and c are.
TEST(temp_files, the_last_candidate_decides_and_its_failure_propagates) {
    std::vector<std::wstring> accepted;
    const auto accept_only_last = [&](const std::wstring& folder) {
        // Noted before the refusal, so the list holds each folder the check was offered, not just
        // the one it took. It ends as a, c, d: b threw before there was a folder to check.
        accepted.push_back(folder);
        if (folder != L"d") {
            throw exceptions::error(5, "not writable");
        }
    };
    const std::vector<detail::temp_folder_candidate> candidates = {
        [] { return std::wstring(L"a"); },
        []() -> std::wstring { throw std::runtime_error("no b"); },
        [] { return std::wstring(L"c"); },
        [] { return std::wstring(L"d"); },
    };
    EXPECT_EQ(detail::first_usable_folder(candidates, accept_only_last), L"d");
    EXPECT_EQ(accepted, (std::vector<std::wstring>{L"a", L"c", L"d"}));

    // Now d is refused as well. With no candidate left to fall back on, its error 19 has to reach
    // the caller instead of being swallowed like the earlier ones.
    const auto accept_none = [](const std::wstring&) { throw exceptions::error(19, "write protected"); };
    EXPECT_EQ(test_support::error_code_of([&] { detail::first_usable_folder(candidates, accept_none); }), 19);
}

// The result keeps only the letter and colon of the given folder, in the case they were written:
// d:\w gives d:\Temp, not D:\Temp.
TEST(temp_files, system_drive_temp_needs_a_drive_letter) {
    EXPECT_EQ(detail::system_drive_temp(L"C:\\windows"), L"C:\\Temp");
    EXPECT_EQ(detail::system_drive_temp(L"d:\\w"), L"d:\\Temp");
    for (const wchar_t* folder : {L"\\\\server\\windows", L"C:\\", L"1:\\windows", L""}) {
        const auto e = caught<exceptions::error>([&] { detail::system_drive_temp(folder); });
        ASSERT_TRUE(e) << folder;
        EXPECT_STREQ(e->what(), "Unable to retrieve the system drive letter!");
        EXPECT_EQ(e->code(), ERROR_INVALID_DATA);
    }
}

// The error names the variable and carries the system's code for an undefined one, so a caller
// never receives the unexpanded text as if it were a path.
TEST(temp_files, an_undefined_variable_fails_to_expand) {
    const scoped_environment tmp(L"TMP", std::nullopt);
    const auto e = caught<exceptions::error>([] { detail::expand_temp_variable(L"%TMP%"); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Unable to expand %TMP% environment variable!");
    EXPECT_EQ(e->code(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(temp_files, writable_check_reports_the_failing_step) {
    const temp_folder root;
    ASSERT_TRUE(test_support::write_file(root.file(L"a_file"), "x"));
    const auto e = caught<exceptions::error>([&] { ensure_writable_directory(root.file(L"a_file")); });
    ASSERT_TRUE(e);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with". The rest of the message is left open.
    EXPECT_EQ(std::string(e->what()).rfind("Unable to create directory '", 0), 0u) << e->what();
    EXPECT_NO_THROW(ensure_writable_directory(root.path()));
}

// As a user without rights (a Linux user of its own, see without_rights_folder): a TMP and TEMP
// that the user may not write give way to the Windows folder's Temp of the user's prefix. Such a
// folder opens for adding files all the same under Wine: only a file made in it tells, and none
// is left there.
TEST(temp_files, a_folder_the_user_may_not_write_gives_way) {
    const std::optional<std::wstring> fixture = test_support::without_rights_folder();
    if (!fixture) {
        GTEST_SKIP() << "runs only as a user without rights";
    }
    const std::wstring not_yours = *fixture + L"\\not-yours";
    // The folder exists, so the failure comes from a later step than for a file in the way: the
    // message speaks of opening the directory, not of creating it.
    const auto refused = caught<exceptions::error>([&] { ensure_writable_directory(not_yours); });
    ASSERT_TRUE(refused) << "the user may not write the folder";
    EXPECT_EQ(refused->code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(std::string(refused->what()).rfind("Unable to open directory '", 0), 0u) << refused->what();
    // Both variables name the refused folder, so neither can hide that the other was passed over.
    const scoped_environment tmp(L"TMP", not_yours);
    const scoped_environment temp(L"TEMP", not_yours);
    EXPECT_EQ(get_temp_directory(), L"C:\\windows\\Temp");
}

// The check of a usable folder leaves nothing in it.
TEST(temp_files, a_usable_folder_is_left_as_it_was) {
    const temp_folder root;
    EXPECT_NO_THROW(ensure_writable_directory(root.path()));
    EXPECT_TRUE(root.names().empty());
    // The same is asked once more through get_temp_directory, whose own choice of a folder must
    // not leave a trace either.
    const scoped_environment tmp(L"TMP", root.path());
    EXPECT_EQ(get_temp_directory(), root.path());
    EXPECT_TRUE(root.names().empty());
}

// No file is made between the two calls, so the names must differ by what is drawn and not because
// the first is already taken. Creating the file is left to the caller.
TEST(temp_files, unique_names_follow_the_pattern_and_differ) {
    const temp_folder root;
    const std::wstring first = make_unique_temp_name(root.path());
    const std::wstring second = make_unique_temp_name(root.path());
    EXPECT_NE(first, second);
    const std::wregex pattern(L"zel[0-9a-f]{16}\\.tmp");
    for (const std::wstring& name : {first, second}) {
        ASSERT_EQ(name.rfind(root.path() + L"\\", 0), 0u) << name;
        // Cutting off the folder and its backslash leaves the bare name, which must match as a
        // whole: zel, 16 lower-case hex digits, .tmp.
        EXPECT_TRUE(std::regex_match(name.substr(root.path().size() + 1), pattern)) << name;
        EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing is created";
    }
}

// Each draw becomes 16 padded hex digits. Draw 1 gives zel0000000000000001.tmp, taken by a
// directory; 0xAB gives zel00000000000000ab.tmp, taken by a file; the third is free.
TEST(temp_files, a_name_taken_by_a_file_or_directory_is_drawn_again) {
    const temp_folder root;
    ASSERT_TRUE(CreateDirectoryW(root.file(L"zel0000000000000001.tmp").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(root.file(L"zel00000000000000ab.tmp"), "x"));
    uint64_t next = 0;
    const uint64_t draws[] = {1, 0xAB, 0xFFFFFFFFFFFFFFFF};
    const std::wstring name = detail::make_unique_temp_name(root.path(), [&] { return draws[next++]; });
    EXPECT_EQ(name, root.file(L"zelffffffffffffffff.tmp"));
    // Three draws were used: two for the taken names and one for the free name, with none after
    // it.
    EXPECT_EQ(next, 3u);
}

// DeleteFileW by itself refuses a read-only file, so delete_file has to get past that attribute. A
// missing file and a directory both give false, and the directory stays.
TEST(temp_files, delete_file_in_one_attempt) {
    const temp_folder root;
    const std::wstring file = root.file(L"read_only.txt");
    ASSERT_TRUE(test_support::write_file(file, "x"));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(delete_file(file));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(delete_file(file)) << "missing";
    EXPECT_FALSE(delete_file(root.path())) << "a directory";
    EXPECT_TRUE(is_directory(root.path()));
}

TEST(temp_files, delete_on_exit_deletes_the_name_it_holds_when_it_goes) {
    const temp_folder root;
    const std::wstring kept = root.file(L"kept.txt");
    ASSERT_TRUE(test_support::write_file(kept, "x"));
    // The guard refers to this string instead of copying it, so the string has to outlive the
    // block. The check after the block needs the name as well.
    std::wstring staged;
    {
        const std::wstring empty;
        // A guard whose name is still empty when it goes must delete nothing.
        const delete_on_exit nothing(empty);
        const delete_on_exit guard(staged);
        staged = root.file(L"staged.txt");  // named after the guard was made
        ASSERT_TRUE(test_support::write_file(staged, "x"));
    }
    EXPECT_EQ(GetFileAttributesW(staged.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES) << "other files stay";
}

// A file of user data goes when its handle is closed; while it is held, others may read it and
// no clean-up takes it.
TEST(temp_files, a_file_deleted_on_close_is_readable_while_held_and_gone_after) {
    const temp_folder folder;
    std::wstring path;
    {
        const temp_file_deleted_on_close made = create_temp_file_deleted_on_close(folder.path(), L"caseloom-ticket-");
        path = made.path;
        EXPECT_TRUE(std::regex_match(path.substr(folder.path().size() + 1),
                                     std::wregex(LR"(caseloom-ticket-[0-9a-f]{16}\.tmp)")));
        DWORD written = 0;
        // The 11 bytes are the nine characters of <headers> and the line end, without the
        // terminating null.
        ASSERT_TRUE(WriteFile(made.file.get(), "<headers>\r\n", 11, &written, nullptr));
        // The reader has to share writing and deletion, because the handle that made the file
        // writes to it and deletes it on closing. Without either flag this open would fail with a
        // sharing violation.
        const win::unique_handle reader(CreateFileW(path.c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(reader);
        // Both the prefix and the head match here, so only the open handle keeps the file from
        // being removed.
        EXPECT_EQ(remove_unheld_temp_files(folder.path(), L"caseloom-ticket-", "<headers>\r\n"), 0u);
    }
    // The reader was made later and so closed first; closing the creating handle then removed the
    // file.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(folder.names().empty());
}

// What ended runs left goes: the files of the prefix, and "zel*.tmp" files that begin with the
// given head; nothing else, and nothing through a link.
TEST(temp_files, files_ended_runs_left_go_and_nothing_else) {
    const temp_folder folder;
    const std::string ticket = "<headers>\r\nFROM:a@b.c\r\n";
    const struct {
        const wchar_t* name;
        std::string content;
        bool goes;
    } rows[] = {
        {L"caseloom-ticket-0123456789abcdef.tmp", ticket, true},
        {L"caseloom-ticket-00000000000000ff.tmp", "cut", true},
        {L"zel0123456789abcdef.tmp", ticket, true},
        {L"zelfedcba9876543210.tmp", "another temporary file", false},
        {L"other-0123456789abcdef.tmp", ticket, false},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(test_support::write_file(folder.file(row.name), row.content));
    }
    // Two files go by their prefix alone, even the one that holds just "cut", and one zel file
    // goes by its head. The other zel file lacks the head, and "other-" is neither kind of name.
    EXPECT_EQ(remove_unheld_temp_files(folder.path(), L"caseloom-ticket-", "<headers>\r\n"), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(GetFileAttributesW(folder.file(row.name).c_str()) == INVALID_FILE_ATTRIBUTES, row.goes)
            << testing::PrintToString(std::wstring(row.name));
    }
}

// Another run's temporary files (the tool it unpacked and is about to start, an output it
// writes) are looked at only through handles that share everything: a clean-up of ended runs
// never makes another run's own open of them fail with a sharing violation. The rounds are
// counted, not timed; a clean-up that held them without sharing fails here on most machines.
TEST(temp_files, another_runs_temporary_files_are_never_held_from_it) {
    const temp_folder folder;
    const std::wstring tool = folder.file(L"zel0123456789abcdef.tmp");
    // The name fits zel*.tmp but the content lacks the head, so each clean-up has to open the file
    // to decide, and then leaves it.
    ASSERT_TRUE(test_support::write_file(tool, "MZ another run's tool"));
    std::atomic<bool> done{false};
    // No ASSERT may stand between here and the join: it would return early and destroy a running
    // thread, which ends the process.
    std::thread cleaner([&] {
        while (!done) {
            remove_unheld_temp_files(folder.path(), L"caseloom-ticket-", "<headers>\r\n");
        }
    });
    unsigned refused = 0;
    for (int round = 0; round < 3000; ++round) {
        // As a process start opens its image.
        const win::unique_handle image(CreateFileW(tool.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                                   nullptr));
        // Only sharing violations count, and the error code is read only when the open has failed.
        refused += !image && GetLastError() == ERROR_SHARING_VIOLATION;
    }
    done = true;
    cleaner.join();
    EXPECT_EQ(refused, 0u);
    EXPECT_NE(GetFileAttributesW(tool.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Each link bears a name the clean-up looks for, and the file behind them begins with the head.
// Judged by what it leads to, the zel link would pass for a leftover.
TEST(temp_files, a_link_among_them_is_never_followed) {
    ASSERT_TRUE(test_support::under_wine()) << "the links are made with Linux calls";
    const temp_folder folder;
    const std::wstring precious = folder.file(L"precious.txt");
    ASSERT_TRUE(test_support::write_file(precious, "<headers>\r\nthe user's"));
    const test_support::unix_link link(folder.file(L"caseloom-ticket-0123456789abcdef.tmp"), precious);
    ASSERT_TRUE(link.made()) << link.error();
    const test_support::unix_link old_name(folder.file(L"zel0123456789abcdef.tmp"), precious);
    ASSERT_TRUE(old_name.made()) << old_name.error();
    EXPECT_EQ(remove_unheld_temp_files(folder.path(), L"caseloom-ticket-", "<headers>\r\n"), 0u);
    EXPECT_EQ(test_support::read_shared(precious), "<headers>\r\nthe user's");
}

} // namespace
} // namespace zel::files
