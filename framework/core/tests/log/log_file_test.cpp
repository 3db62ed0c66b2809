// Log files: creation with the byte-order mark, files moved aside, rotation and its fallbacks,
// the size limit.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/log/log_file.h"
#include "framework/core/log/log_file_handle.h"
#include "framework/core/log/log_record.h"
#include "framework/core/tests/caught_exception.h"
#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using zel::log::detail::open_log_file_handle;
using zel::log::detail::rotate_log_file;
using zel::test_support::error_code_of;
using zel::test_support::file_exists;
using zel::test_support::read_shared;
using zel::test_support::write_file;

// The three UTF-8 mark bytes. Tests put them in front of prepared content to make a file the code
// accepts as its own, and expect exactly these bytes in a freshly created one.
const std::string bom = "\xEF\xBB\xBF";

// Matches a substring, not a whole entry, so a bare file name is found inside an entry that holds
// its full path.
bool any_name_contains(const std::vector<std::wstring>& names, const std::wstring& part) {
    return std::any_of(names.begin(), names.end(),
                       [&part](const std::wstring& name) { return name.find(part) != std::wstring::npos; });
}

class log_file_test : public testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each has its own folder member. The
    // exact comparisons with names() rely on no other test's files being in it.
    zel::test_support::temp_folder folder;
};

TEST_F(log_file_test, new_file_starts_with_the_mark_and_leaves_no_temporary_file) {
    const std::wstring path = folder.file(L"x.log");
    const zel::win::shared_handle file = open_log_file_handle(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_shared(path), bom);
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"x.log"});
}

// The handle is written to without a seek, so the test also shows that opening leaves writes going
// to the end of the file and not over the mark.
TEST_F(log_file_test, existing_file_with_mark_is_appended_to) {
    const std::wstring path = folder.file(L"x.log");
    ASSERT_TRUE(write_file(path, bom + "old\r\n"));
    const zel::win::shared_handle file = open_log_file_handle(path);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "new\r\n", 5, &written, nullptr));
    EXPECT_EQ(read_shared(path), bom + "old\r\nnew\r\n");
}

TEST_F(log_file_test, file_without_mark_is_moved_to_old_and_restarted) {
    struct row {
        const wchar_t* name;
        std::string content;
    };
    // No mark, an empty file, two of the three mark bytes, and an upper-case extension: all count
    // as files without a mark whose name can rotate. Each row has its own name, so one row's .old
    // file cannot satisfy another's check.
    const row rows[] = {{L"a.log", "no mark\r\n"}, {L"b.log", ""}, {L"c.log", "\xEF\xBB"}, {L"SUPPORT.LOG", "x"}};
    for (const row& r : rows) {
        const std::wstring path = folder.file(r.name);
        ASSERT_TRUE(write_file(path, r.content));
        const zel::win::shared_handle file = open_log_file_handle(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(read_shared(path), bom) << r.content;
        EXPECT_EQ(read_shared(path + L".old"), r.content) << r.content;
    }
}

// Restarting a file depends on moving it to .old, which is done only for names ending in .log.
// With x.txt the same unmarked file would be found on every retry, so opening has to fail with
// ERROR_BAD_FORMAT and leave the content as it was.
TEST_F(log_file_test, file_without_mark_that_cannot_rotate_fails_instead_of_looping) {
    const std::wstring path = folder.file(L"x.txt");
    ASSERT_TRUE(write_file(path, "foreign"));
    EXPECT_EQ(error_code_of([&] { open_log_file_handle(path); }), ERROR_BAD_FORMAT);
    EXPECT_EQ(read_shared(path), "foreign");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"x.txt"});
}

TEST_F(log_file_test, open_errors_carry_the_win32_code) {
    EXPECT_EQ(error_code_of([&] { open_log_file_handle(folder.file(L"missing\\x.log")); }), ERROR_PATH_NOT_FOUND);
}

// Calling create_log_file directly on a name that is already taken reproduces the moment when
// another process created the file first. Losing is reported by an empty handle, not an exception,
// and neither the winner's content nor the folder listing may change.
TEST_F(log_file_test, creation_that_loses_the_race_removes_its_temporary_file) {
    const std::wstring path = folder.file(L"x.log");
    ASSERT_TRUE(write_file(path, bom + "other process\r\n"));
    const zel::win::unique_handle lost = zel::log::detail::create_log_file(path);
    EXPECT_FALSE(lost);
    EXPECT_EQ(read_shared(path), bom + "other process\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"x.log"});
}

// Two ways of failing are kept apart: bad arguments throw with a Win32 code, while a target name
// that is taken, with replacing off, returns false and leaves the reason in GetLastError.
TEST_F(log_file_test, rename_by_handle_arguments_and_no_replace) {
    const std::wstring path = folder.file(L"x.log");
    const zel::win::shared_handle file = open_log_file_handle(path);
    EXPECT_EQ(error_code_of([&] { zel::log::detail::rename_by_handle(INVALID_HANDLE_VALUE, path, true); }),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(error_code_of([&] { zel::log::detail::rename_by_handle(file.get(), L"", true); }),
              ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(write_file(folder.file(L"y.log"), "y"));
    EXPECT_FALSE(zel::log::detail::rename_by_handle(file.get(), folder.file(L"y.log"), false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The same handle is used again, so a refused rename must leave it usable and the file under
    // its first name.
    EXPECT_TRUE(zel::log::detail::rename_by_handle(file.get(), folder.file(L"z.log"), false));
    EXPECT_TRUE(file_exists(folder.file(L"z.log")));
    EXPECT_FALSE(file_exists(path));
}

TEST_F(log_file_test, rotation_replaces_the_old_file) {
    const std::wstring path = folder.file(L"x.log");
    ASSERT_TRUE(write_file(path + L".old", "older"));
    ASSERT_TRUE(write_file(path, bom + "current\r\n"));
    {
        const zel::win::shared_handle file = open_log_file_handle(path);
        rotate_log_file(file.get());
        // An open handle follows its file through the rename. After rotation it therefore refers
        // to x.log.old, and a writer that kept it would go on writing to the old file.
        EXPECT_NE(zel::log::detail::final_path_of(file.get()).find(L"x.log.old"), std::wstring::npos);
    }
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(read_shared(path + L".old"), bom + "current\r\n");
    // rotate_log_file only moves the file away; it does not create a new x.log. That is left to
    // the caller.
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"x.log.old"});
}

TEST_F(log_file_test, rotation_leaves_names_not_ending_in_log_alone) {
    const std::wstring path = folder.file(L"x.txt");
    ASSERT_TRUE(write_file(path, bom));
    const zel::win::shared_handle file = open_log_file_handle(path);
    rotate_log_file(file.get());
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"x.txt"});
}

TEST_F(log_file_test, old_file_held_elsewhere_is_moved_to_to_delete_and_scheduled) {
    const zel::test_support::pending_renames_guard pending;
    const std::wstring path = folder.file(L"x.log");
    ASSERT_TRUE(write_file(path + L".old", "held"));
    ASSERT_TRUE(write_file(path, bom + "current\r\n"));
    // Sharing includes FILE_SHARE_DELETE, without which Windows would refuse to rename the file
    // while this handle is open. The handle stays open to the end of the test, so the rotation
    // meets an .old file in use.
    const zel::win::unique_handle holder(CreateFileW((path + L".old").c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    {
        const zel::win::shared_handle file = open_log_file_handle(path);
        rotate_log_file(file.get());
    }
    EXPECT_EQ(read_shared(path + L".old"), bom + "current\r\n");
    const std::vector<std::wstring> names = folder.names();
    ASSERT_EQ(names.size(), 2u);
    // Relies on names() being in sorted order: x.log.old is a prefix of the longer name and so
    // comes first.
    const std::wstring& deleted = names[1];
    // rfind with position 0 can match only at the start, which makes this a starts-with test. The
    // next check fixes the length of the suffix at 36 characters.
    EXPECT_EQ(deleted.rfind(L"x.log.old.to_delete.", 0), 0u);
    EXPECT_EQ(deleted.size(), std::wstring(L"x.log.old.to_delete.").size() + 36);
    EXPECT_EQ(read_shared(folder.file(deleted)), "held");
    EXPECT_TRUE(any_name_contains(pending.entries(), deleted)) << "scheduled for deletion at restart";
}

// The fixed tag and the short ids keep the header at 64 characters, which the size arithmetic in
// the tests below depends on. The time is the current one and does not affect the width.
zel::log::record line_record(std::string text) {
    zel::log::record r;
    r.level = zel::log::level::info;
    r.tag = zel::log::make_tag("tasks");
    r.text = std::move(text);
    GetSystemTimeAsFileTime(&r.time);
    r.process_id = 1;
    r.thread_id = 2;
    return r;
}

// The size before the write decides, and reaching the limit is enough: at limit 100, 99 bytes do
// not rotate although the new line passes 100, while exactly 100 do. The line about to be written
// is not counted.
TEST_F(log_file_test, size_limit_is_checked_before_each_write) {
    struct row {
        int64_t limit;
        size_t size_before;
        bool rotates;
    };
    const row rows[] = {
        {4194304, 4194303, false},
        {4194304, 4194304, true},
        {100, 99, false},
        {100, 100, true},
        {100, 250, true},
    };
    for (const row& r : rows) {
        const std::wstring path = folder.file(L"limit.log");
        // All rows share limit.log, so an .old file left by a rotating row would make the next
        // non-rotating row look as if it had rotated.
        DeleteFileW((path + L".old").c_str());
        // Three mark bytes, the filler and two line-end bytes add up to size_before; for 100 the
        // filler is 95 characters. The closing line end makes the new record start on a line of
        // its own.
        const std::string before = bom + std::string(r.size_before - bom.size() - 2, 'f') + "\r\n";
        ASSERT_TRUE(write_file(path, before));
        zel::log::detail::log_file file;
        file.replace(open_log_file_handle(path), path, r.limit);
        file.write(line_record("next"), false);

        const std::vector<std::string> lines = zel::test_support::log_lines(read_shared(path));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(zel::test_support::message_of(lines.back()), "next") << r.limit << "/" << r.size_before;
        EXPECT_EQ(file_exists(path + L".old"), r.rotates) << r.limit << "/" << r.size_before;
        if (r.rotates) {
            EXPECT_EQ(read_shared(path + L".old"), before);
            // After a rotation the new file holds just the record that triggered it.
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

TEST_F(log_file_test, a_growing_file_rotates_each_time_it_reaches_the_limit) {
    const std::wstring path = folder.file(L"grow.log");
    zel::log::detail::log_file file;
    file.replace(open_log_file_handle(path), path, 200);
    for (int i = 0; i < 12; ++i) {
        // The flag alternates so that writes with either value go through the same size check.
        file.write(line_record("record " + std::to_string(i)), i % 2 == 0);
    }
    // Each line is 64 + 8 or 9 + 2 bytes: three lines pass 200 bytes, so the fourth rotates.
    const std::vector<std::string> current = zel::test_support::log_lines(read_shared(path));
    const std::vector<std::string> old = zel::test_support::log_lines(read_shared(path + L".old"));
    // With the mark, the size goes 3, 77, 151, 225, so the fourth write finds 225 and rotates
    // first. The files thus take records 0-2, 3-5, 6-8 and 9-11. Each rotation replaces .old, so
    // only the last two groups remain.
    ASSERT_EQ(current.size(), 3u);
    ASSERT_EQ(old.size(), 3u);
    EXPECT_EQ(zel::test_support::message_of(old.front()), "record 6");
    EXPECT_EQ(zel::test_support::message_of(current.back()), "record 11");
}

// Each line is 64 + 6 + 2 = 72 bytes, so the third write already finds 147 bytes against a limit
// of 100. The file cannot be moved aside, and the records must still be written to it rather than
// dropped.
TEST_F(log_file_test, names_not_ending_in_log_keep_growing_past_the_limit) {
    const std::wstring path = folder.file(L"grow.txt");
    zel::log::detail::log_file file;
    file.replace(open_log_file_handle(path), path, 100);
    for (int i = 0; i < 5; ++i) {
        file.write(line_record("record"), false);
    }
    EXPECT_EQ(zel::test_support::log_lines(read_shared(path)).size(), 5u);
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"grow.txt"});
}

// Two writers may both see the same full file. The handle each one measured tells whether it is
// still the current file, so only the first call rotates.
TEST_F(log_file_test, a_stale_measurement_does_not_rotate_the_fresh_file) {
    const std::wstring path = folder.file(L"race.log");
    ASSERT_TRUE(write_file(path, bom + std::string(300, 'f')));
    zel::log::detail::log_file file;
    file.replace(open_log_file_handle(path), path, 100);
    const zel::win::shared_handle measured = file.current();

    file.rotate_if_still_current(measured); // the first writer rotates
    const zel::win::shared_handle fresh = file.current();
    EXPECT_FALSE(fresh == measured);
    file.rotate_if_still_current(measured); // the second writer measured the same full file

    EXPECT_TRUE(file.current() == fresh);
    // A second rotation would have moved this nearly empty file over .old and lost the 300 bytes
    // of content checked next.
    EXPECT_EQ(read_shared(path), bom);
    EXPECT_EQ(read_shared(path + L".old"), bom + std::string(300, 'f'));
    EXPECT_EQ(folder.names(), (std::vector<std::wstring>{L"race.log", L"race.log.old"}));
}

} // namespace
