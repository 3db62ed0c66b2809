// support_log_test.cpp: lines of "support.log", and error lines also for codes the system has
// no text for.
#include "support/collection/log/support_log.h"

#include "support/collection/tests/log/standard_error_capture.h"

#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/core/text/string_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Gives each test a folder with no support.log in it and points the logger there. Tests write
// through support_log or support_log_win32_error and read the result back with lines(). The log
// folder and the locale are settings of the whole process, so TearDown puts both back; tests
// outside this fixture set the folder themselves.
class support_log_file : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the name, so they must run one after another.
        folder_ = std::wstring(temp) + L"caseloom_support_log_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        // The logger appends, so a log left by an earlier run with the same process id would spoil
        // the line counts.
        DeleteFileW((folder_ + L"\\support.log").c_str());
        zel::support_fwk::set_support_log_folder(folder_);
    }
    void TearDown() override {
        zel::support_fwk::set_support_log_locale_for_test(LOCALE_USER_DEFAULT);
        // An empty folder name turns the log off, so no late line can make the file again once it
        // is deleted. The deletion itself must come before RemoveDirectoryW, which removes only an
        // empty folder.
        zel::support_fwk::set_support_log_folder(L"");
        DeleteFileW((folder_ + L"\\support.log").c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Returns the log's lines without their endings. Binary mode keeps CR LF as stored, and
    // whatever follows the last CR LF fails the test: "a\r\nb" gives one line, "a", and a failure
    // for "b". A log that does not exist gives an empty list.
    std::vector<std::string> lines() const {
        std::ifstream file(std::filesystem::path(folder_ + L"\\support.log"), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        std::vector<std::string> result;
        std::string text = content.str();
        // Each pass cuts the line and its two ending bytes off the front, so the search starts
        // from the beginning again.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) {
            result.push_back(text.substr(0, at));
            text.erase(0, at + 2);
        }
        EXPECT_TRUE(text.empty()) << "a line without CR LF";
        return result;
    }

    std::wstring folder_;
};

// The search goes on one character after the start of each hit, so overlapping hits count too:
// "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// support.log a link, symbolic or hard, to a file outside, or a link that points nowhere: no line
// reaches the file it leads to (none is made), the snapshot refuses it, and standard error says
// once that the run keeps no log there.
TEST(support_log_links, a_link_in_place_of_the_log_is_never_written_through) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    using zel::test_support::unix_link;
    // target_exists decides what is checked at the end of a row: that the target's content is
    // unchanged, or that the target still does not exist.
    const struct {
        const char* name;
        unix_link::kind kind;
        bool target_exists;
    } rows[] = {
        {"a symbolic link", unix_link::kind::symbolic, true},
        {"a hard link", unix_link::kind::hard, true},
        {"a symbolic link that points nowhere", unix_link::kind::symbolic, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const zel::test_support::temp_folder folder;
        const std::wstring target = folder.file(L"outside.txt");
        if (row.target_exists) {
            ASSERT_TRUE(zel::test_support::write_file(target, "MARKER of someone else"));
        }
        ASSERT_TRUE(CreateDirectoryW(folder.file(L"logs").c_str(), nullptr));
        // The link must stand before the folder is set and the first line is written, so that the
        // logger finds it in place of its file.
        const unix_link link(folder.file(L"logs\\support.log"), target, row.kind);
        ASSERT_TRUE(link.made()) << link.error();
        // Capturing starts before the logger learns the folder, so the notice is caught whether it
        // comes then or with the first line.
        const collection_test::standard_error_capture error;
        zel::support_fwk::set_support_log_folder(folder.file(L"logs"));

        EXPECT_EQ(support_log("a line of the run"), 0);
        // The second lost line is there to show that the notice is not repeated; the count below
        // stays at 1.
        EXPECT_EQ(support_log("another line"), 0);
        const zel::support_fwk::support_log_snapshot snapshot =
            zel::support_fwk::open_support_log_snapshot(folder.file(L"logs\\support.log"));
        // Unset before the row ends, because the temporary folder goes with the row while the
        // logger's setting would outlive it.
        zel::support_fwk::set_support_log_folder(L"");

        EXPECT_FALSE(snapshot.file);
        EXPECT_TRUE(snapshot.refused);
        if (row.target_exists) {
            // The whole content is compared, so an appended line would show as well as an
            // overwritten file.
            EXPECT_EQ(zel::test_support::read_shared(target), "MARKER of someone else");
        } else {
            EXPECT_FALSE(zel::test_support::file_exists(target));
        }
        EXPECT_EQ(count_of(error.text(), "support.log"), 1u) << error.text();
    }
}

// The log beside packages in a long Local AppData folder (up to 259 characters, and the brand's
// folder after it): written and packed as the tool's own.
TEST(support_log_links, a_log_in_a_long_folder_is_the_tools_own) {
    const zel::test_support::temp_folder temp;
    std::wstring folder = temp.path();
    std::vector<std::size_t> refused;
    // Grows the path one folder at a time up to 274 characters. Each pass adds a backslash and up
    // to 20 letters, the last one just what is left: from 260 it adds 1 + 13 and ends at 274.
    while (folder.size() < 259 + 15) {
        folder += L"\\" + std::wstring(std::min<std::size_t>(20, 259 + 15 - folder.size() - 1), L'l');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
        // Shorter paths only serve as parents for the long ones; the log is tried from 200
        // characters on.
        if (folder.size() < 200) {
            continue;
        }
        zel::support_fwk::set_support_log_folder(folder);
        const bool written = support_log("a line") != 0;
        const zel::support_fwk::support_log_snapshot snapshot =
            zel::support_fwk::open_support_log_snapshot(folder + L"\\support.log");
        zel::support_fwk::set_support_log_folder(L"");
        // Failing lengths are gathered instead of ending the test at the first, so that one run
        // shows at which lengths the log is lost.
        if (!written || !snapshot.file || snapshot.refused) {
            refused.push_back(folder.size());
        }
        DeleteFileW((folder + L"\\support.log").c_str());
    }
    EXPECT_EQ(refused, std::vector<std::size_t>{}) << "the folder lengths whose log was not kept";
    // The first folder added has the full 20 letters as long as the temporary path has at most 253
    // characters, so removing it takes the whole chain below it.
    zel::files::remove_directory_tree(temp.path() + L"\\" + std::wstring(20, L'l'));
}

// A log that cannot be opened for writing (held by a program that shares no writing; read-only
// and denied files fail alike): its lines are lost, said once on standard error, and the run
// goes on.
TEST_F(support_log_file, a_log_that_cannot_be_written_is_told_once_on_standard_error) {
    // One line is there beforehand, so the final count also shows that the existing content was
    // kept.
    ASSERT_TRUE(zel::test_support::write_file(folder_ + L"\\support.log", "earlier\r\n"));
    const collection_test::standard_error_capture error;
    {
        // Sharing only reading makes each attempt to open the file for writing fail while this
        // handle is open. The inner block closes it before the next line is logged.
        const zel::win::unique_handle holder(CreateFileW((folder_ + L"\\support.log").c_str(), GENERIC_READ,
                                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ(support_log("lost"), 0);
        EXPECT_EQ(support_log("lost too"), 0);
    }
    // A failed write does not turn the log off for good: the next line is kept as soon as the file
    // can be opened again.
    EXPECT_NE(support_log("kept"), 0);
    const std::string told = error.text();
    EXPECT_EQ(count_of(told, "support.log"), 1u) << told;
    EXPECT_NE(told.find(zel::to_narrow(folder_)), std::string::npos) << told;
    // The two are "earlier" and "kept"; the lost lines are not written afterwards.
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(support_log_file, lines_are_appended_with_their_message_after_a_tab) {
    EXPECT_NE(support_log("first %d", 1), 0);
    // In a narrow format, %S takes a wide string in Microsoft's printf family.
    EXPECT_NE(support_log("wide %S", L"text"), 0);
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 2u);
    // Comparing from the tab on leaves out the date and time, which differ from run to run.
    EXPECT_EQ(written[0].substr(written[0].find('\t')), "\tfirst 1");
    EXPECT_EQ(written[1].substr(written[1].find('\t')), "\twide text");
}

TEST_F(support_log_file, long_messages_are_cut) {
    const std::string long_text(3000, 'x');
    support_log("%s", long_text.c_str());
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 1u);
    // The size less the tab's position less 1 is the number of bytes after the tab. Of the 3000
    // given, 1023 remain, and lines() has already checked that the cut line still ends in CR LF.
    EXPECT_EQ(written[0].size() - written[0].find('\t') - 1, 1023u);
}

// The callers' own formats with user names and paths: wide texts arrive whole as UTF-8 with
// everything after them, and ASCII lines keep their bytes.
TEST_F(support_log_file, wide_texts_are_written_whole_as_utf8) {
    // A row pairs a logging call with the text expected after the tab. Letters outside ASCII are
    // spelled as UTF-8 bytes there, so the comparison is byte for byte.
    struct row {
        const char* name;
        std::function<void()> write;
        std::string message;
    };
    const std::vector<row> rows = {
        {"Cyrillic profile path",
         [] {
             support_log("Start generating support package: \"%S\"",
                         L"C:\\Users\\Иван\\AppData\\Local\\VelmoraSupport\\p.zip");
         },
         // "Иван"
         "Start generating support package: \"C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"
         "\\AppData\\Local\\VelmoraSupport\\p.zip\""},
        {"Hebrew file name with its error code",
         [] {
             support_log("Unable to add '%S' to the package from '%S': error %lu", L"דוח.txt",
                         L"C:\\Data\\דוח.txt", 32ul);
         },
         // "דוח"
         "Unable to add '\xD7\x93\xD7\x95\xD7\x97.txt' to the package from 'C:\\Data\\"
         "\xD7\x93\xD7\x95\xD7\x97.txt': error 32"},
        {"Latin-1 letter",
         [] { support_log("Removed the unfinished package \"%S\" of an earlier run", L"C:\\Müller\\p.zip"); },
         "Removed the unfinished package \"C:\\M\xC3\xBCller\\p.zip\" of an earlier run"},
        {"error context",
         [] { support_log_win32_error(static_cast<uint32_t>(-1), L"Иван"); },
         "Win32 error: code 4294967295 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {"ASCII",
         [] {
             support_log("Unable to add '%S' to the package from '%S': error %lu", L"Logs/a b.txt",
                         L"C:\\Program Files\\Velmora\\a b.txt", 5ul);
         },
         "Unable to add 'Logs/a b.txt' to the package from 'C:\\Program Files\\Velmora\\a b.txt': error 5"},
    };
    for (const row& item : rows) {
        item.write();
    }
    const std::vector<std::string> written = lines();
    // Line i is matched with row i below, which holds only if each call wrote exactly one line.
    ASSERT_EQ(written.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(written[i].substr(written[i].find('\t')), "\t" + rows[i].message) << rows[i].name;
    }
}

TEST_F(support_log_file, long_messages_are_cut_before_a_character_that_does_not_fit) {
    // 2 bytes each: the 1023rd byte is the first half of the 512th.
    support_log("%S", std::wstring(1000, L'Ж').c_str());
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 1u);
    std::string expected;
    // 511 letters of 2 bytes make 1022 bytes, so the line stays one byte below the limit rather
    // than end in half a letter.
    for (int i = 0; i < 511; ++i) {
        expected += "\xD0\x96";
    }
    EXPECT_EQ(written[0].substr(written[0].find('\t')), "\t" + expected);
}

// A line's date before its time " hh:mm:ss:mmm  \t".
std::string date_of(const std::string& line) {
    const size_t tab = line.find('\t');
    // The 15 characters are a blank, the 12 of the time and two blanks. With the tab at 25 the
    // date is the first 10 bytes; a line with no tab, or one too near the start, gives an empty
    // date.
    return tab != std::string::npos && tab >= 15 ? line.substr(0, tab - 15) : std::string();
}

std::string message_of(const std::string& line) {
    // Without a tab, npos + 1 wraps to 0 and the whole line is returned.
    return line.substr(line.find('\t') + 1);
}

// The date and the system's error text come in the user's locale; whatever the ANSI code page,
// they are written as UTF-8 like the rest of the line (a Bulgarian short date ends in "г.", a
// Russian system speaks Cyrillic). Only the shape is checked: the texts are the system's own.
TEST_F(support_log_file, dates_and_system_error_texts_of_any_locale_are_written_as_utf8) {
    struct row {
        const char* name;
        LCID locale;
        std::function<void(const std::wstring& date, const std::wstring& message)> check;
    };
    // The Unicode block Cyrillic, U+0400 to U+04FF.
    const auto cyrillic = [](wchar_t c) { return c >= 0x0400 && c <= 0x04FF; };
    const std::vector<row> rows = {
        {"Bulgarian short date", MAKELCID(MAKELANGID(LANG_BULGARIAN, SUBLANG_DEFAULT), SORT_DEFAULT),
         [](const std::wstring& date, const std::wstring&) {
             EXPECT_GE(date.size(), 2u);
             // U+0433 is the letter "г", followed here by the full stop.
             EXPECT_EQ(date.substr(date.size() - 2), L"\u0433.");
         }},
        {"Russian error text", MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT),
         [&](const std::wstring&, const std::wstring& message) {
             EXPECT_TRUE(std::any_of(message.begin(), message.end(), cyrillic));
             // A question mark is what a conversion to a code page without these letters would
             // leave in their place.
             EXPECT_EQ(message.find(L'?'), std::wstring::npos);
             // Three blanks: two stand for the line break that ends the system's text, and one
             // separates the context.
             EXPECT_TRUE(message.ends_with(L".   Parser"));
         }},
    };
    for (const row& item : rows) {
        // The locale holds for the lines logged after it, so each row sets its own just before
        // writing; TearDown restores the user's.
        zel::support_fwk::set_support_log_locale_for_test(item.locale);
        support_log_win32_error(ERROR_FILE_NOT_FOUND, L"Parser");
    }
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::optional<std::wstring> date = zel::utf8_to_wide_strict(date_of(written[i]));
        const std::optional<std::wstring> message = zel::utf8_to_wide_strict(message_of(written[i]));
        // Bytes that are not UTF-8 give no value, and the row's check must not run on an empty
        // optional.
        if (!date || !message) {
            ADD_FAILURE() << "not UTF-8: " << testing::PrintToString(written[i]);
            continue;
        }
        rows[i].check(*date, *message);
    }
}

// ASCII dates and error texts keep the bytes the system's ANSI functions give.
TEST_F(support_log_file, ascii_dates_and_system_error_texts_keep_their_bytes) {
    const LCID english = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
    const auto ansi_date = [&] {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char date[128] = {};
        GetDateFormatA(english, DATE_SHORTDATE, &now, nullptr, date, sizeof date);
        return std::string(date);
    };
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function expects the address of a pointer, passed as
    // if it were the buffer, and the caller frees the text with LocalFree. Ignoring inserts leaves
    // any %1 in the text as it is, since no arguments are given.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_FILE_NOT_FOUND, LANGIDFROMLCID(english),
                                        reinterpret_cast<char*>(&text), 0, nullptr);
    // A failure returns 0, and the subtraction of 2 below would then wrap.
    ASSERT_GE(length, 2u);
    // The closing CR LF becomes two blanks, the form in which the log writes it.
    const std::string ansi_text = std::string(text, length - 2) + "  ";
    LocalFree(text);

    zel::support_fwk::set_support_log_locale_for_test(english);
    const std::string date_before = ansi_date();
    support_log_win32_error(ERROR_FILE_NOT_FOUND, L"Parser");
    const std::string date_after = ansi_date();  // the line may be written as midnight passes
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 1u);
    const std::string date = date_of(written[0]);
    EXPECT_TRUE(date == date_before || date == date_after) << written[0];
    EXPECT_EQ(message_of(written[0]), "Win32 error: " + ansi_text + " Parser");
}

TEST_F(support_log_file, error_lines_are_written_with_and_without_system_text) {
    support_log_win32_error(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::processItem");
    // As an unsigned 32-bit number, -1 is 4294967295, the code looked for below. The percent signs
    // in the context must arrive unchanged, so the context may not be treated as a format.
    support_log_win32_error(static_cast<uint32_t>(-1), L"unable to expand %X%");
    support_log_win32_error(12029, L"Pelterra client");
    const std::vector<std::string> written = lines();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_NE(written[0].find("XmlProcessor::processItem"), std::string::npos);
    EXPECT_NE(written[1].find("unable to expand %X%"), std::string::npos);
    EXPECT_NE(written[1].find("4294967295"), std::string::npos);
    EXPECT_NE(written[2].find("12029"), std::string::npos);
}

// The line break that ends a system text is replaced by blanks so that it cannot split a log line.
// A code without a text gives an empty string, not an error.
TEST(support_log_text, system_texts_end_in_blanks_and_unknown_codes_have_none) {
    const std::string text = zel::support_fwk::win32_error_text(ERROR_CALL_NOT_IMPLEMENTED);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "  ");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(zel::support_fwk::win32_error_text(static_cast<uint32_t>(-1)).empty());
}

TEST(support_log_text, nothing_is_written_before_the_folder_is_known) {
    zel::support_fwk::set_support_log_folder(L"");
    EXPECT_EQ(support_log("lost"), 0);
}

} // namespace
