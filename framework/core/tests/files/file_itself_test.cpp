// Reading a file only as itself, and copying it from that open file into a new file.
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include "framework/core/files/file_itself.h"
#include "framework/core/files/fs_redirection.h"
#include "framework/core/files/handle_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <memory>
#include <string>

namespace zel::files {
namespace {

using test_support::temp_folder;
using test_support::unix_link;

// A single read of at most 64 bytes, which is enough for the short contents used here. It starts
// at the handle's current position, so a second call on the same handle would continue from there.
// A failed read yields a text that no row expects.
std::string read_all(HANDLE file) {
    std::string content(64, '\0');
    DWORD read = 0;
    return ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr)
               ? content.substr(0, read)
               : std::string("<unreadable>");
}

TEST(file_itself, a_link_is_refused_and_a_second_name_where_one_is_allowed) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    const temp_folder root;
    ASSERT_TRUE(CreateDirectoryW(root.file(L"elsewhere").c_str(), nullptr));
    // The content MARKER shows whether a name led to this file: it may be read where any name is
    // allowed and must stay out of reach elsewhere.
    const std::wstring target = root.file(L"elsewhere\\diary.txt");
    ASSERT_TRUE(test_support::write_file(target, "MARKER"));
    ASSERT_TRUE(test_support::write_file(root.file(L"plain.log"), "mine"));
    const unix_link symbolic(root.file(L"steal.log"), target);
    const unix_link hard(root.file(L"hard.log"), target, unix_link::kind::hard);
    const unix_link nowhere(root.file(L"nowhere.log"), root.file(L"missing.txt"));
    ASSERT_TRUE(symbolic.made() && hard.made() && nowhere.made());
    // The two kinds of failure are kept apart. A refusal leaves error at 0, while an open that the
    // system itself rejects leaves refused at none and carries the Windows code. A null content
    // means that no file may be handed over.
    const struct {
        const char* name;
        std::wstring path;
        names allowed;
        refusal refused;
        DWORD error;
        const char* content;
    } rows[] = {
        {"a plain file", root.file(L"plain.log"), names::one, refusal::none, 0, "mine"},
        {"a link to a file in another folder", root.file(L"steal.log"), names::any, refusal::link, 0, nullptr},
        {"a hard link where one name is allowed", root.file(L"hard.log"), names::one, refusal::other_names, 0,
         nullptr},
        {"a hard link where any name is", root.file(L"hard.log"), names::any, refusal::none, 0, "MARKER"},
        {"the hard link's other name where one is allowed", target, names::one, refusal::other_names, 0, nullptr},
        {"a link that points nowhere", root.file(L"nowhere.log"), names::any, refusal::none, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"a folder", root.file(L"elsewhere"), names::any, refusal::none, ERROR_ACCESS_DENIED, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without a second member there is no folder that the file must lie in, so just the link
        // and name rules apply.
        const file_itself opened = open_file_itself(row.path, {row.allowed});
        EXPECT_EQ(opened.refused, row.refused);
        EXPECT_EQ(opened.error, row.error);
        EXPECT_EQ(static_cast<bool>(opened.file), row.content != nullptr);
        if (opened.file && row.content != nullptr) {
            EXPECT_EQ(read_all(opened.file.get()), row.content);
        }
    }
    // Neither the refused nor the permitted opens may have changed the file behind the links.
    EXPECT_EQ(test_support::read_shared(target), "MARKER");
}

// A file read from a folder must lie within it by its final path: the folder, or one above it,
// a link to a folder elsewhere leads outside, at whatever depth. The nearest sound cases are
// read: the folder named in other letter case, by its short name, or with WOW64's redirection
// off as the collection lists; a second name within the folder, and a file of one name.
TEST(file_itself, a_file_read_from_a_folder_lies_within_it) {
    if (!test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    // Two separate folders, so that a final path in outside can by no spelling count as lying
    // within root.
    const temp_folder root;
    const temp_folder outside;
    ASSERT_TRUE(test_support::write_file(outside.file(L"a.log"), "MARKER"));
    ASSERT_TRUE(CreateDirectoryW(outside.file(L"log").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(outside.file(L"log\\b.log"), "MARKER"));
    // The name is longer than eight characters and has a space, so its short 8.3 form must differ
    // from it, as the short-name row needs.
    const std::wstring own = root.file(L"Product Data");
    ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((own + L"\\old").c_str(), nullptr));
    ASSERT_TRUE(test_support::write_file(own + L"\\one.log", "one"));
    ASSERT_TRUE(test_support::write_file(own + L"\\two.log", "two"));
    // The first link is itself the folder read from. The second sits one level higher: company\log
    // is a real folder, but it is reached through the link company.
    const unix_link log_folder(root.file(L"log"), outside.path());
    const unix_link company_folder(root.file(L"company"), outside.path());
    // Two hard links that differ in where their partner lies. two.log has both of its names inside
    // own, whereas diary.log shares its file with outside\a.log.
    const unix_link second_name(own + L"\\old\\two.log.1", own + L"\\two.log", unix_link::kind::hard);
    const unix_link name_outside(own + L"\\diary.log", outside.file(L"a.log"), unix_link::kind::hard);
    const unix_link file_link(own + L"\\link.log", own + L"\\one.log");
    ASSERT_TRUE(log_folder.made() && company_folder.made() && second_name.made() && name_outside.made() &&
                file_link.made());
    wchar_t short_form[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(own.c_str(), short_form, MAX_PATH), 0u);
    std::wstring other_case = own;
    std::transform(other_case.begin(), other_case.end(), other_case.begin(), towupper);
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring etc = std::wstring(system) + L"\\drivers\\etc";
    // names::within permits further names as long as they also lie in the given folder. The file
    // two.log.1 therefore passes for own, but is refused for own\old, since its other name two.log
    // lies one level above. A symbolic link is refused even when its target lies within. The rows
    // that spell the folder differently first pass it through comparable_folder_path, so that it
    // can be matched with the file's final path.
    const struct {
        const char* name;
        std::wstring path;
        std::wstring within;
        names allowed;
        refusal refused;
        const char* content;
    } rows[] = {
        {"the folder a link", root.file(L"log\\a.log"), root.file(L"log"), names::within, refusal::outside, nullptr},
        {"a folder above it a link", root.file(L"company\\log\\b.log"), root.file(L"company\\log"), names::within,
         refusal::outside, nullptr},
        {"a file of one name", own + L"\\one.log", own, names::within, refusal::none, "one"},
        {"a second name within the folder", own + L"\\two.log", own, names::within, refusal::none, "two"},
        {"the second name itself", own + L"\\old\\two.log.1", own, names::within, refusal::none, "two"},
        {"a second name below the folder only", own + L"\\old\\two.log.1", own + L"\\old", names::within,
         refusal::other_names, nullptr},
        {"a second name outside the folder", own + L"\\diary.log", own, names::within, refusal::other_names, nullptr},
        {"a second name where one is allowed", own + L"\\two.log", own, names::one, refusal::other_names, nullptr},
        {"a link to a file within the folder", own + L"\\link.log", own, names::within, refusal::link, nullptr},
        {"the folder in other letter case", other_case + L"\\one.log", comparable_folder_path(other_case),
         names::within, refusal::none, "one"},
        {"the folder by its short name", std::wstring(short_form) + L"\\one.log", comparable_folder_path(short_form),
         names::within, refusal::none, "one"},
        {"no folder to lie in", root.file(L"log\\a.log"), L"", names::any, refusal::none, "MARKER"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const file_itself opened = open_file_itself(row.path, {row.allowed, row.within});
        EXPECT_EQ(opened.refused, row.refused);
        EXPECT_EQ(static_cast<bool>(opened.file), row.content != nullptr);
        if (opened.file) {
            EXPECT_EQ(read_all(opened.file.get()), row.content);
        }
        // The final path is filled in even though the file is refused, and it shows where the link
        // really led.
        if (row.refused == refusal::outside) {
            EXPECT_TRUE(lies_within(opened.final_path, outside.path())) << testing::PrintToString(opened.final_path);
        }
    }
    // The system's folders as the collection lists them, with WOW64's redirection off.
    const fs_redirection_auto native_view;
    const file_itself hosts = open_file_itself(etc + L"\\hosts", {names::within, comparable_folder_path(etc)});
    EXPECT_EQ(hosts.refused, refusal::none);
    EXPECT_TRUE(hosts.file);
}

// The copy holds the content, keeps the last-write time and the read-only mark, and is only ever
// a new file: an existing file or a link at its name is neither opened nor written.
TEST(file_itself, a_copy_is_a_new_file_with_the_content_and_time) {
    const temp_folder root;
    const std::wstring source_path = root.file(L"source.log");
    // The content is 3,000,003 bytes long, and its different ending makes a copy that was cut
    // short or joined wrongly differ from the source.
    ASSERT_TRUE(test_support::write_file(source_path, std::string(3'000'000, 'x') + "end"));
    // The low half comes first, so the value is 0x01D0000012345600, the same one as in the first
    // row of the attribute test below.
    const FILETIME written{0x12345600, 0x01D00000};
    {
        // The time is set after the content, because writing would move it again. The handle
        // shares nothing, so the block closes it before the source is opened for copying.
        const win::unique_handle stamp(
            CreateFileW(source_path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(stamp && SetFileTime(stamp.get(), nullptr, nullptr, &written));
    }
    ASSERT_TRUE(SetFileAttributesW(source_path.c_str(), FILE_ATTRIBUTE_READONLY));
    const file_itself source = open_file_itself(source_path, {names::one});
    ASSERT_TRUE(source.file);

    const std::wstring copy = root.file(L"copy.log");
    const copied_file copied = copy_open_file(source.file.get(), copy);
    ASSERT_EQ(copied.error, static_cast<DWORD>(ERROR_SUCCESS));
    // Nothing writes to the source during the copy, so a change must not be reported.
    EXPECT_FALSE(copied.changed_while_read);
    EXPECT_EQ(test_support::read_shared(copy), std::string(3'000'000, 'x') + "end");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data));
    // The times are read back by path from the finished copy. An equal result means that writing
    // the content did not leave the moment of copying as its last-write time.
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &written), 0);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
    // DeleteFileW refuses a read-only file, so the mark is taken off both before they can be
    // removed.
    SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(source_path.c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::wstring existing = root.file(L"existing.log");
    ASSERT_TRUE(test_support::write_file(existing, "keep"));
    // The new file must be created with an open that fails when the name is taken. Truncating or
    // replacing would lose the text keep.
    EXPECT_EQ(copy_open_file(source.file.get(), existing).error, static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(test_support::read_shared(existing), "keep");
    if (test_support::under_wine()) {
        const std::wstring victim = root.file(L"victim.txt");
        ASSERT_TRUE(test_support::write_file(victim, "keep"));
        const unix_link planted(root.file(L"planted.log"), victim);
        ASSERT_TRUE(planted.made());
        // Any failure will do here. What counts is that the copy does not go through the link,
        // which the unchanged victim.txt confirms.
        EXPECT_NE(copy_open_file(source.file.get(), root.file(L"planted.log")).error,
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(test_support::read_shared(victim), "keep");
    }
}

// A copy keeps the source's last-write time and the attributes that matter; a last-write time of
// 0 (1601-01-01), which the system would read as "leave the copy's own", becomes the earliest
// one it sets, so the copy never carries the moment it was made.
TEST(file_itself, a_copy_is_given_the_last_write_time_and_kept_attributes) {
    // What the source carries beside what its copy must be given. The times count 100-nanosecond
    // steps from the start of 1601.
    struct row {
        LONGLONG written;
        DWORD attributes;
        LONGLONG copy_written;
        DWORD copy_attributes;
    };
    // The Unix epoch on that scale: 11,644,473,600 seconds after 1601, times ten million. The rows
    // show that the temporary mark is dropped, while read-only, hidden, system and archive are
    // kept. FILE_ATTRIBUTE_NORMAL alone becomes 0. A time of 1 passes through unchanged, and 0 is
    // raised to 1.
    constexpr LONGLONG year_1970 = 116444736000000000;
    const row rows[] = {
        {0x01D0000012345600, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY, 0x01D0000012345600,
         FILE_ATTRIBUTE_READONLY},
        {year_1970, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, year_1970,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {1, FILE_ATTRIBUTE_NORMAL, 1, 0},
        {0, FILE_ATTRIBUTE_ARCHIVE, 1, FILE_ATTRIBUTE_ARCHIVE},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        FILE_BASIC_INFO source{};
        // The other three times get distinct nonzero values, so that one carried over by mistake
        // would show in the checks for 0 below.
        source.CreationTime.QuadPart = 5;
        source.LastAccessTime.QuadPart = 6;
        source.ChangeTime.QuadPart = 7;
        source.LastWriteTime.QuadPart = rows[i].written;
        source.FileAttributes = rows[i].attributes;
        const FILE_BASIC_INFO copy = copy_basic_info(source);
        EXPECT_EQ(copy.LastWriteTime.QuadPart, rows[i].copy_written) << "row " << i;
        EXPECT_EQ(copy.FileAttributes, rows[i].copy_attributes) << "row " << i;
        // A 0 in a time field of FILE_BASIC_INFO tells the system to leave that time as it is, so
        // the copy keeps its own creation, access and change times.
        EXPECT_EQ(copy.CreationTime.QuadPart, 0) << "row " << i;
        EXPECT_EQ(copy.LastAccessTime.QuadPart, 0) << "row " << i;
        EXPECT_EQ(copy.ChangeTime.QuadPart, 0) << "row " << i;
    }
}

} // namespace
} // namespace zel::files
