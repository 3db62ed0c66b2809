// "Support.ini" as the tool reads it: the keys the profile functions give for a file a user or
// an older version may have written, the first part of a damaged file, a file that exists but
// cannot be read, and the choices of a file that may have lost lines, before and after the next
// write.
#include "app/main/support_ini.h"
#include "app/main/support_ini_reading.h"
#include "app/main/support_ini_unicode.h"

#include "support/collection/log/support_log.h"

#include "framework/core/files/directories.h"
#include "framework/core/handles/handle.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using zel::test_support::temp_test_file;
using zel::test_support::write_sparse_file;

std::string utf16_le(const std::wstring& text) {
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string utf16_be(const std::wstring& text) {
    std::string bytes = "\xFE\xFF";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

std::optional<std::wstring> profile_text(const std::wstring& path, const wchar_t* key) {
    wchar_t value[261] = {};
    GetPrivateProfileStringW(L"Common", key, L"<missing>", value, 261, path.c_str());
    return std::wstring(value) == L"<missing>" ? std::nullopt : std::optional<std::wstring>(value);
}

// The keys read as the profile functions read them, in every encoding they know, with the
// spacing, case, quotes, repeats and numbers a hand-edited file may hold.
TEST(SupportIniReading, KeysReadAsTheProfileFunctionsReadThem) {
    const std::wstring long_value(300, L'v');
    const struct {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"ANSI, as the profile functions wrote it", "[Common]\r\nAutoSend=0\r\nEmail=m\xFCller@example.com\r\n"},
        {"spacing and case", "  [common]  \r\n  autosend  =  2  \r\n\tEMAIL = \"quoted@example.com\" \r\n"},
        {"line feeds only, no last line end", "[Common]\nAutoSend=1\nEmail='single@example.com'"},
        {"other sections, repeats, lines without a value",
         "AutoSend=5\r\n[Other]\r\nAutoSend=6\r\n[Common]\r\nno value\r\n;AutoSend=7\r\nAutoSend=0\r\n"
         "AutoSend=1\r\n[Common]\r\nEmail=second@example.com\r\n"},
        {"numbers", "[Common]\r\nA=0x1A\r\nB=-3\r\nC=12abc\r\nD=abc\r\nE=\r\nF= +7 \r\nG='1'\r\nH=0b101\r\nI=0o17\r\n"
                    "J=0X1A\r\nK=99999999999999999999\r\nL=\"\r\n"},
        {"a value longer than the readers take",
         "[Common]\r\nEmail=" + std::string(long_value.begin(), long_value.end()) + "\r\n"},
        {"UTF-16LE with its mark", utf16_le(L"[Common]\r\nAutoSend=0\r\nEmail=\u05D3\u05D5\u05D3@\u05D3.\u05D9\r\n")},
        {"UTF-16BE with its mark", utf16_be(L"[Common]\r\nAutoSend=0\r\nEmail=\u7528\u6237@\u4F8B.\u5E7F\r\n")},
        {"a section header without its end", "[Common]\r\n[Other\r\nAutoSend=0\r\n"},
        {"blanks inside the brackets",
         "[Other]\r\nAutoSend=2\r\n[ Common ]\r\nAutoSend=0\r\nEmail=spaced@example.com\r\n"},
        {"a blank before the closing bracket", "[Common ]\r\nAutoSend=0\r\n"},
        {"a tab after the opening bracket", "[\tCommon]\r\nAutoSend=0\r\n"},
        {"carriage returns only", "[Common]\rAutoSend=0\rEmail=cr@example.com\r[Other]\rLatestPackage=C:\\x.zip\r"},
        {"mixed line ends", "[Other]\nAutoSend=2\r\n\r[Common]\n\rAutoSend=0\rEmail=mixed@example.com\n\n\r\r"
                            "LatestPackage=C:\\m.zip\r\n"},
        {"a key without a value before its value", "[Common]\r\nAutoSend\r\nAutoSend=0\r\nEmail\r\n"},
        {"null characters after the last line's value", std::string("[Common]\r\nAutoSend=0\r\nEmail=e@x.y\0\0", 35)},
        {"null characters after the last line", std::string("[Common]\r\nAutoSend=0\r\n\0\0\0", 25)},
    };
    const wchar_t* keys[] = {L"AutoSend", L"Email", L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H", L"I", L"J",
                             L"K", L"L", L"LatestPackage"};
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A file of its own for each row: the profile functions keep what they read by name.
        const temp_test_file file(L"support_ini_reading_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(index++) + L".ini");
        ASSERT_TRUE(file.write(row.bytes));
        const zel::app::support_ini_reading reading = zel::app::read_support_ini(file.path());
        EXPECT_EQ(reading.error, 0u);
        EXPECT_FALSE(reading.partial);
        for (const wchar_t* key : keys) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(key)));
            EXPECT_EQ(reading.text(key), profile_text(file.path(), key));
            EXPECT_EQ(reading.number(key, 7),
                      static_cast<int>(GetPrivateProfileIntW(L"Common", key, 7, file.path().c_str())));
        }
    }

    // A file with the UTF-8 mark, which the tool leaves as it is, reads as UTF-8 (as Wine's
    // profile functions read it; Windows' own know no such mark).
    const temp_test_file utf8(L"support_ini_reading_utf8_" + std::to_wstring(GetCurrentProcessId()) + L".ini");
    ASSERT_TRUE(utf8.write("\xEF\xBB\xBF[Common]\r\nEmail=m\xC3\xBCller@example.com\r\n"));
    EXPECT_EQ(zel::app::read_support_ini(utf8.path()).text(L"Email"), L"m\u00FCller@example.com");
}

struct damaged_reading {
    zel::app::support_ini_reading reading;
    // "AutoSend" as GetPrivateProfileIntW reads it (default 1) from a file it reads whole: none
    // for a file of hundreds of MB, on which it fails.
    std::optional<int> profile_auto_send;
};

// A file larger than the part the tool reads, begun with head and sparse to its size: read in
// part, and without an error; read by the profile functions too when asked (slow where 32-bit
// code is emulated).
damaged_reading read_damaged(const std::string& head, LONGLONG size, bool ask_profile = true) {
    damaged_reading damaged;
    const temp_test_file file(L"support_ini_damaged_" + std::to_wstring(GetCurrentProcessId()) + L".ini");
    EXPECT_TRUE(write_sparse_file(file.path(), head, size));
    damaged.reading = zel::app::read_support_ini(file.path());
    EXPECT_EQ(damaged.reading.error, 0u);
    EXPECT_TRUE(damaged.reading.partial);
    if (ask_profile && size < (8LL << 20)) {
        damaged.profile_auto_send =
            static_cast<int>(GetPrivateProfileIntW(L"Common", L"AutoSend", 1, file.path().c_str()));
    }
    return damaged;
}

// A damaged file, far larger than any settings file (the profile functions fail on it and give
// every default): the keys of the whole lines of its first part, marked or not. A line that the
// limit cuts is not read.
TEST(SupportIniReading, DamagedFileGivesTheKeysOfItsFirstPart) {
    const LONGLONG limit = zel::app::support_ini_conversion_limit;
    const std::string head = "[Common]\r\nAutoSend=0\r\nEmail=first@example.com\r\n";
    std::string cut_line = head + std::string(limit - head.size() - 10, ' ') + "\r\nLatestPackage=C:\\cut.zip\r\n";
    const struct {
        const char* label;
        std::string bytes;
        LONGLONG size;
        std::optional<std::wstring> latest;
    } rows[] = {
        {"300 MB without a mark, sparse", head, 300LL << 20, std::nullopt},
        {"one byte beyond the limit", head, limit + 1, std::nullopt},
        {"UTF-16LE beyond the limit", utf16_le(L"[Common]\r\nAutoSend=0\r\nEmail=first@example.com\r\n"), limit + 2,
         std::nullopt},
        {"a line cut by the limit", cut_line, static_cast<LONGLONG>(cut_line.size()), std::nullopt},
        {"a whole line at the limit", head + "LatestPackage=C:\\whole.zip\r\n", limit + 100,
         std::wstring(L"C:\\whole.zip")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const zel::app::support_ini_reading reading = read_damaged(row.bytes, row.size, false).reading;
        EXPECT_EQ(reading.number(L"AutoSend", 1), 0);
        EXPECT_EQ(reading.text(L"Email"), L"first@example.com");
        EXPECT_EQ(reading.text(L"LatestPackage"), row.latest);
        // What the part holds is known; the section goes on beyond it, and so may the key.
        EXPECT_FALSE(reading.common_whole);
        EXPECT_FALSE(reading.unknown(L"AutoSend"));
        EXPECT_EQ(reading.unknown(L"LatestPackage"), !row.latest);
    }
}

// A key the part read does not hold may lie further on, where the profile functions read it (as
// they read "AutoSend=0" after the first 4 MiB of a 5 MiB file): it is unknown, not missing,
// unless the part holds the whole of the first section "Common", which is the one that counts.
TEST(SupportIniReading, KeyBeyondThePartReadIsUnknown) {
    const LONGLONG limit = zel::app::support_ini_conversion_limit;
    // Lines of a comment section up to beyond the limit, then the settings.
    std::string filler = "[Comments]\r\n";
    while (filler.size() <= static_cast<std::size_t>(limit)) {
        filler += "; a line of the user's notes\r\n";
    }
    const struct {
        const char* label;
        std::string bytes;
        LONGLONG size;
        bool unknown;  // "AutoSend"
        int number;    // "AutoSend", read with the default 1
    } rows[] = {
        {"5 MiB, AutoSend=0 after the first 4 MiB", filler + "[Common]\r\nAutoSend=0\r\n", 5LL << 20, true, 1},
        {"5 MiB, CR only, AutoSend=0 after the first 4 MiB",
         std::string("[Comments]\r") + std::string(limit, ';') + "\r[Common]\rAutoSend=0\r", 5LL << 20, true, 1},
        {"250 MB of zeros", "", 250LL << 20, true, 1},
        {"section Common goes on beyond the part read", "[Common]\r\nEmail=user@example.com\r\n", 300LL << 20,
         true, 1},
        {"section Common ends within the part read",
         "[Common]\r\nEmail=user@example.com\r\n[Other]\r\nAutoSend=0\r\n", 300LL << 20, false, 1},
        {"section Common, with blanks, ends at a CR", "[ Common ]\rAutoSend=0\r[Other]\r", 300LL << 20, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const damaged_reading damaged = read_damaged(row.bytes, row.size);
        EXPECT_EQ(damaged.reading.unknown(L"AutoSend"), row.unknown);
        EXPECT_EQ(damaged.reading.number(L"AutoSend", 1), row.number);
        if (damaged.profile_auto_send) {
            EXPECT_EQ(*damaged.profile_auto_send, 0);
        }
    }

    // A file read whole knows every key: one it does not hold is missing.
    const temp_test_file whole(L"support_ini_whole_" + std::to_wstring(GetCurrentProcessId()) + L".ini");
    ASSERT_TRUE(whole.write("[Common]\r\nEmail=user@example.com\r\n"));
    const zel::app::support_ini_reading reading = zel::app::read_support_ini(whole.path());
    EXPECT_TRUE(reading.common_whole);
    EXPECT_FALSE(reading.unknown(L"AutoSend"));
    EXPECT_EQ(reading.number(L"AutoSend", 1), 1);
}

// "AutoSend=0" placed across the end of the part the tool reads, with each kind of line end: the
// profile functions read 0 from such a file, and the tool never reads 1 from any; it reads
// the 0 when the line and the first character of its end lie within the part, and it counts
// "AutoSend" unknown otherwise.
TEST(SupportIniReading, KeyAroundTheLimitIsKnownOnlyFromItsWholeLine) {
    const std::size_t limit = zel::app::support_ini_conversion_limit;
    const std::string section = "[Common]\r\n;";
    const std::string key = "AutoSend=0";
    for (const char* line_end : {"\r\n", "\n", "\r"}) {
        for (int shift = -2; shift <= 2; ++shift) {
            SCOPED_TRACE(testing::PrintToString(std::string(line_end)) + " " + std::to_string(shift));
            // The key's line ends (its line end begins) at limit + shift.
            const std::size_t key_end = limit + shift;
            const std::string head =
                section + std::string(key_end - key.size() - section.size() - 2, 'x') + "\r\n" + key + line_end;
            // The profile functions, once for each line end, where the tool reads least.
            const damaged_reading damaged = read_damaged(head, 5LL << 20, shift == 2);
            if (damaged.profile_auto_send) {
                EXPECT_EQ(*damaged.profile_auto_send, 0);
            }
            const bool whole = key_end < limit;
            EXPECT_EQ(damaged.reading.unknown(L"AutoSend"), !whole);
            EXPECT_EQ(damaged.reading.number(L"AutoSend", 1), whole ? 0 : 1);
        }
    }
}

// Keys unknown are not keys missing: a file that exists but cannot be read says why; a missing
// file reads as one without keys.
TEST(SupportIniReading, FileThatCannotBeReadIsToldFromAMissingOne) {
    const temp_test_file file(L"support_ini_held_" + std::to_wstring(GetCurrentProcessId()) + L".ini");
    ASSERT_TRUE(file.write("[Common]\r\nAutoSend=0\r\n"));
    {
        const zel::win::unique_handle holder(
            CreateFileW(file.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        const zel::app::support_ini_reading held = zel::app::read_support_ini(file.path());
        EXPECT_EQ(held.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(held.number(L"AutoSend", 1), 1);
        EXPECT_TRUE(held.unknown(L"AutoSend"));
    }
    EXPECT_EQ(zel::app::read_support_ini(file.path()).number(L"AutoSend", 1), 0);

    const std::wstring folder = zel::test_support::temp_path() + L"support_ini_folder_" +
                                std::to_wstring(GetCurrentProcessId()) + L".ini";
    ASSERT_TRUE(zel::files::create_directories(folder));
    EXPECT_NE(zel::app::read_support_ini(folder).error, 0u);
    RemoveDirectoryW(folder.c_str());

    for (const std::wstring& missing : {zel::test_support::temp_path() + L"no_support_ini_here.ini",
                                        zel::test_support::temp_path() + L"no_such_folder\\Support.ini"}) {
        const zel::app::support_ini_reading reading = zel::app::read_support_ini(missing);
        EXPECT_EQ(reading.error, 0u);
        EXPECT_TRUE(reading.common.empty());
    }
}

// The choices as the tool takes them, in the order of zel::app::support_choices: SystemInfo,
// SystemLog, Minidumps, Fulldupms, AutoSend.
using choice_values = std::array<int, std::size(zel::app::support_choices)>;
constexpr choice_values defaults{1, 1, 1, 0, 1};
constexpr choice_values all_off{0, 0, 0, 0, 0};

choice_values choices_of(const zel::app::support_ini_reading& reading) {
    choice_values values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = reading.choice(zel::app::support_choices[i]);
    }
    return values;
}

// The reading agrees with the profile functions on every key the file states, on each choice
// and on the keys the tool reads as text, and on none of them reads a value they do not.
void expect_read_as_the_profile_functions_read(const zel::app::support_ini_reading& reading,
                                               const std::wstring& path) {
    std::vector<std::wstring> keys = {L"Email", L"LatestPackage"};
    for (const zel::app::support_choice& choice : zel::app::support_choices) {
        keys.emplace_back(choice.key);
    }
    // A name with blanks around it (cut at a null character after a blank) is no name anyone can
    // ask those functions for: they trim the name asked.
    for (const auto& [key, value] : reading.common) {
        if (value && !key.empty() && key.front() != L' ' && key.back() != L' ') {
            keys.push_back(key);
        }
    }
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(testing::PrintToString(key));
        EXPECT_EQ(reading.text(key), profile_text(path, key.c_str()));
        EXPECT_EQ(reading.number(key, 7), static_cast<int>(GetPrivateProfileIntW(L"Common", key.c_str(), 7,
                                                                                 path.c_str())));
    }
}

// The text in one of the encodings Notepad saves in: ANSI (for these ASCII texts also UTF-8
// without a mark), UTF-8 with its mark, UTF-16LE and UTF-16BE.
std::string in_encoding(const std::wstring& text, int encoding) {
    switch (encoding) {
    case 1:
        return "\xEF\xBB\xBF" + std::string(text.begin(), text.end());
    case 2:
        return utf16_le(text);
    case 3:
        return utf16_be(text);
    default:
        return std::string(text.begin(), text.end());
    }
}
constexpr const char* encoding_names[] = {"ANSI", "UTF-8 with its mark", "UTF-16LE", "UTF-16BE"};

struct lost_lines_row {
    std::string label;
    std::string bytes;
    zel::app::support_ini_doubt doubt;
    choice_values taken;  // what the tool sends and packs by
};

// The shapes a user's editor leaves (a last line without its line end: a comment, a key with an
// empty value, a key without '='), each in every encoding beside its neighbour with the line end;
// the file of a user's "no minidumps" without its last line end; and the shapes a write cut
// short or a crash leaves, beside theirs.
std::vector<lost_lines_row> lost_lines_rows() {
    using doubt = zel::app::support_ini_doubt;
    const std::string zeros(4096, '\0');
    const std::wstring dialog_keys = L"[Common]\r\nSystemInfo=1\r\nSystemLog=1\r\nMinidumps=1\r\nFulldupms=0\r\n";
    std::vector<lost_lines_row> rows;
    for (int encoding = 0; encoding < 4; ++encoding) {
        const std::string in = std::string(", ") + encoding_names[encoding];
        for (const wchar_t* last : {L"; note", L"Email=", L"Flag"}) {
            const std::wstring text = L"[Common]\r\nAutoSend=1\r\n" + std::wstring(last);
            const std::string shape = "AutoSend=1, last " + testing::PrintToString(std::wstring(last));
            rows.push_back({shape + " without its line end" + in, in_encoding(text, encoding),
                            doubt::no_last_line_end, {0, 0, 0, 0, 1}});
            rows.push_back({shape + " with its line end" + in, in_encoding(text + L"\r\n", encoding), doubt::none,
                            defaults});
        }
        const std::wstring no_minidumps = L"[Common]\r\nMinidumps=0\r\nAutoSend=1\r\n; note";
        rows.push_back({"Minidumps=0, AutoSend=1, a last comment without its line end" + in,
                        in_encoding(no_minidumps, encoding), doubt::no_last_line_end, {0, 0, 0, 0, 1}});
        rows.push_back({"Minidumps=0, AutoSend=1, a last comment with its line end" + in,
                        in_encoding(no_minidumps + L"\r\n", encoding), doubt::none, {1, 1, 0, 0, 1}});
    }
    const std::vector<lost_lines_row> shapes = {
        {"no bytes", "", doubt::no_bytes, all_off},
        {"null bytes", zeros, doubt::only_null_bytes, all_off},
        {"one null byte", std::string(1, '\0'), doubt::only_null_bytes, all_off},
        {"UTF-16LE mark, null bytes", "\xFF\xFE" + zeros, doubt::mark_and_null_bytes, all_off},
        {"UTF-16LE mark, one null byte", std::string("\xFF\xFE\0", 3), doubt::mark_and_null_bytes, all_off},
        {"UTF-16LE mark, null bytes beyond the part read", "\xFF\xFE" + std::string(5 << 20, '\0'),
         doubt::mark_and_null_bytes, all_off},
        {"UTF-16BE mark, null bytes", "\xFE\xFF" + zeros, doubt::mark_and_null_bytes, all_off},
        {"UTF-8 mark, null bytes", "\xEF\xBB\xBF" + zeros, doubt::mark_and_null_bytes, all_off},
        {"the UTF-16LE mark alone", "\xFF\xFE", doubt::mark_only, all_off},
        {"the UTF-16BE mark alone", "\xFE\xFF", doubt::mark_only, all_off},
        {"the UTF-8 mark alone", "\xEF\xBB\xBF", doubt::mark_only, all_off},
        {"UTF-16LE mark, section Common alone", utf16_le(L"[Common]\r\n"), doubt::none, defaults},
        {"UTF-8 mark, section Common alone", "\xEF\xBB\xBF[Common]\r\n", doubt::none, defaults},
        // The header behind the zeros is no header: AutoSend=0 lies before any section.
        {"64 null bytes, then ANSI AutoSend=0", std::string(64, '\0') + "[Common]\r\nAutoSend=0\r\n",
         doubt::null_before_text, all_off},
        {"ANSI AutoSend=0", "[Common]\r\nAutoSend=0\r\n", doubt::none, {1, 1, 1, 0, 0}},
        {"64 null bytes, then AutoSend=0 on a line of its own",
         std::string(64, '\0') + "\r\n[Common]\r\nAutoSend=0\r\n", doubt::null_before_text, all_off},
        {"UTF-16LE mark, null characters, then AutoSend=0",
         "\xFF\xFE" + std::string(64, '\0') + utf16_le(L"[Common]\r\nAutoSend=0\r\n").substr(2),
         doubt::null_before_text, all_off},
        {"null bytes between lines, AutoSend=1 after them",
         "[Common]\r\nEmail=a@b.c\r\n" + zeros + "\r\nAutoSend=1\r\nMinidumps=0\r\n", doubt::null_before_text,
         {0, 0, 0, 0, 1}},
        {"null bytes inside a key", "[Common]\r\nAuto" + zeros + "Send=0\r\n", doubt::null_before_text, all_off},
        {"a null character in a line", std::string("[Common]\r\nAutoSend=1 \0 x\r\n", 26), doubt::null_before_text,
         {0, 0, 0, 0, 1}},
        {"a null character in a value", std::string("[Common]\r\nOther=a\0b@example.com\r\nAutoSend=1\r\n", 45),
         doubt::null_before_text, {0, 0, 0, 0, 1}},
        {"a null character after a blank in a section name", std::string("[Common \0x]\r\nAutoSend=1\r\n", 25),
         doubt::null_before_text, all_off},
        {"a null character after a blank in a key", std::string("[Common]\r\nAutoSend \0x=1\r\n", 25),
         doubt::null_before_text, all_off},
        {"a null character ending a section name", std::string("[Common\0x]\r\nAutoSend=1\r\n", 24),
         doubt::null_before_text, {0, 0, 0, 0, 1}},
        {"a null character ending a key", std::string("[Common]\r\nAutoSend\0x=1\r\n", 24), doubt::null_before_text,
         {0, 0, 0, 0, 1}},
        {"UTF-16 without its mark", utf16_le(L"[Common]\r\nAutoSend=1\r\n").substr(2), doubt::null_before_text,
         all_off},
        {"UTF-16LE, the dialog's keys, cut inside AutoSend", utf16_le(dialog_keys + L"AutoS"),
         doubt::no_last_line_end, {1, 1, 1, 0, 0}},
        {"UTF-16LE, the dialog's keys and AutoSend=1, whole", utf16_le(dialog_keys + L"AutoSend=1\r\n"), doubt::none,
         defaults},
        {"UTF-16LE, cut after AutoSend's '='", utf16_le(dialog_keys + L"AutoSend="), doubt::no_last_line_end,
         {1, 1, 1, 0, 0}},
        {"UTF-16LE, cut inside AutoSend's line end", utf16_le(dialog_keys + L"AutoSend=1\r"), doubt::none, defaults},
        {"UTF-16LE, cut inside a character", utf16_le(dialog_keys + L"AutoSend=1\r\n") + "A",
         doubt::no_last_line_end, defaults},
        {"UTF-16LE, cut inside AutoSend, null bytes after", utf16_le(dialog_keys + L"AutoS") + zeros,
         doubt::null_bytes_at_end, {1, 1, 1, 0, 0}},
        {"ANSI, cut inside an Email line before AutoSend", "[Common]\r\nEmail=user@exa", doubt::no_last_line_end,
         all_off},
        {"ANSI, an Email line and AutoSend=0", "[Common]\r\nEmail=user@example.com\r\nAutoSend=0\r\n", doubt::none,
         {1, 1, 1, 0, 0}},
        {"ANSI, cut inside a header", "[Common]\r\nEmail=a@b.c\r\n[Comm", doubt::no_last_line_end, all_off},
        {"UTF-8 mark, cut inside a key", "\xEF\xBB\xBF[Common]\r\nAutoSe", doubt::no_last_line_end, all_off},
        {"UTF-16LE, other keys only", utf16_le(L"[Other]\r\nAutoSend=0\r\n"), doubt::none, defaults},
        {"UTF-16LE, Common without AutoSend", utf16_le(L"[Common]\r\nEmail=a@b.c\r\n"), doubt::none, defaults},
        {"UTF-8 mark, AutoSend=0", "\xEF\xBB\xBF[Common]\r\nAutoSend=0\r\n", doubt::none, {1, 1, 1, 0, 0}},
        {"UTF-16LE, null bytes after its text", utf16_le(L"[Common]\r\nEmail=a@b.c\r\n") + zeros,
         doubt::null_bytes_at_end, all_off},
        {"ANSI, AutoSend=1, null bytes after its text", "[Common]\r\nAutoSend=1\r\n" + zeros, doubt::null_bytes_at_end,
         {0, 0, 0, 0, 1}},
        {"ANSI, a whole last key without its line end", "[Common]\r\nAutoSend=1", doubt::no_last_line_end,
         {0, 0, 0, 0, 1}},
        {"ANSI, a whole last key, null bytes after", "[Common]\r\nAutoSend=1" + zeros, doubt::null_bytes_at_end,
         {0, 0, 0, 0, 1}},
        {"ANSI, a whole last header without its line end", "[Common]\r\nAutoSend=1\r\n[Other]",
         doubt::no_last_line_end, {0, 0, 0, 0, 1}},
        {"ANSI, blanks after the last line", "[Common]\r\nAutoSend=1\r\n  ", doubt::no_last_line_end,
         {0, 0, 0, 0, 1}},
        {"ANSI, carriage returns only, whole", "[Common]\rAutoSend=0\r", doubt::none, {1, 1, 1, 0, 0}},
        {"ANSI, line feeds only, whole", "[Common]\nMinidumps=0\n", doubt::none, {1, 1, 0, 0, 1}},
    };
    rows.insert(rows.end(), shapes.begin(), shapes.end());
    return rows;
}

// Every line the file holds counts as the profile functions read it; a file that may have lost
// lines (it does not end with a line end, holds null bytes before text, or holds no text) gives
// each choice it does not state its private value, never its default, and one that ends with its
// line end gives the defaults. The next write, of any key, takes the file whole: it then states
// each choice as the tool took it, ends with its line end and reads the same by the tool and by
// the profile functions.
TEST(SupportIniReading, FileThatMayHaveLostLinesKeepsWhatItStatesAndTakesTheRestAsOff) {
    int index = 0;
    for (const lost_lines_row& row : lost_lines_rows()) {
        SCOPED_TRACE(row.label);
        // A file of its own for each row: the profile functions keep what they read by name.
        const temp_test_file file(L"support_ini_lost_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(index++) + L".ini");
        ASSERT_TRUE(file.write(row.bytes));
        const zel::app::support_ini_reading reading = zel::app::read_support_ini(file.path());
        EXPECT_EQ(reading.error, 0u);
        EXPECT_EQ(reading.doubt, row.doubt);
        expect_read_as_the_profile_functions_read(reading, file.path());
        EXPECT_EQ(choices_of(reading), row.taken);

        ASSERT_EQ(zel::app::write_support_ini_key(file.path(), L"LatestPackage", L"C:\\x\\p.zip"), 0u);
        const zel::app::support_ini_reading written = zel::app::read_support_ini(file.path());
        EXPECT_EQ(written.doubt, zel::app::support_ini_doubt::none);
        EXPECT_EQ(written.text(L"LatestPackage"), L"C:\\x\\p.zip");
        EXPECT_EQ(choices_of(written), row.taken);
        for (const zel::app::support_choice& choice : zel::app::support_choices) {
            // A file that may have lost lines now states every choice; a sound one states what it did.
            EXPECT_EQ(written.stated(choice.key).has_value(),
                      row.doubt != zel::app::support_ini_doubt::none || reading.stated(choice.key).has_value())
                << testing::PrintToString(std::wstring(choice.key));
        }
        EXPECT_EQ(written.text(L"Email"), reading.text(L"Email"));
        expect_read_as_the_profile_functions_read(written, file.path());
    }
}

// A pipe whose other end hands out settings to the first reader and then closes.
class settings_pipe {
public:
    explicit settings_pipe(std::string settings)
        : path_(L"\\\\.\\pipe\\caseloom-support-ini-" + std::to_wstring(GetCurrentProcessId())) {
        zel::win::unique_handle pipe(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                                      1, 4096, 4096, 0, nullptr));
        if (!pipe) {
            ADD_FAILURE() << "no pipe: " << GetLastError();
            return;
        }
        server_ = std::thread([pipe = std::move(pipe), settings = std::move(settings)] {
            if (ConnectNamedPipe(pipe.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                DWORD written = 0;
                WriteFile(pipe.get(), settings.data(), static_cast<DWORD>(settings.size()), &written, nullptr);
            }
        });
    }

    ~settings_pipe() {
        if (server_.joinable()) {
            // A server still waiting for its reader gets one, and ends.
            const zel::win::unique_handle reader(
                CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            server_.join();
        }
    }

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    std::thread server_;
};

// What is no file on a disk (the null device, a pipe whose other end hands out "AutoSend=1") is
// not read, since a pipe's read may never end, and its settings are no one's: nothing is known
// of any key, and every choice is taken as off.
TEST(SupportIniReading, WhatIsNoFileIsNotRead) {
    const settings_pipe pipe("[Common]\r\nAutoSend=1\r\n");
    for (const std::wstring& path : {std::wstring(L"NUL"), pipe.path()}) {
        SCOPED_TRACE(testing::PrintToString(path));
        const zel::app::support_ini_reading reading = zel::app::read_support_ini(path);
        EXPECT_EQ(reading.error, static_cast<DWORD>(ERROR_BAD_FILE_TYPE));
        EXPECT_TRUE(reading.unknown(L"AutoSend"));
        EXPECT_EQ(choices_of(reading), all_off);
    }
}

// The process's own file damaged as a user's was (300 MB, no mark, "AutoSend=0" first): every
// key the tool reads comes from its first part, support.log says what was read, and the file
// takes no key.
TEST(SupportIniReading, ProcessFileDamagedKeepsTheUsersChoice) {
    const std::wstring& path = zel::app::support_ini_path();
    const std::string saved = zel::test_support::read_shared(path);
    const bool existed = zel::test_support::file_exists(path);
    const std::wstring log_folder = zel::test_support::temp_path() + L"support_ini_reading_log_" +
                                    std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(zel::files::create_directories(log_folder));
    zel::support_fwk::set_support_log_folder(log_folder);
    const std::string head = "[Common]\r\nAutoSend=0\r\nSystemLog=0\r\nEmail=user@example.com\r\n";
    {
        const zel::app::support_ini_turn turn;
        ASSERT_TRUE(write_sparse_file(path, head, 300LL << 20));
    }

    EXPECT_EQ(zel::app::read_support_int(L"AutoSend", 1), 0);
    EXPECT_EQ(zel::app::read_support_int(L"SystemLog", 1), 0);
    EXPECT_EQ(zel::app::read_support_int(L"Minidumps", 1), 1);
    EXPECT_EQ(zel::app::read_support_string(L"Email"), L"user@example.com");
    EXPECT_FALSE(zel::app::write_support_string(L"Email", L"other@example.com"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ((static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow, 300ULL << 20);
    EXPECT_EQ(zel::app::read_support_ini_head(path).bytes.substr(0, head.size()), head);

    const std::string log = zel::test_support::read_shared(log_folder + L"\\support.log");
    EXPECT_NE(log.find("its settings are read from the whole lines of its first 4194304 bytes, where section Common "
                       "holds: AutoSend=0, SystemLog=0, Email=user@example.com; a key not found there is unknown"),
              std::string::npos)
        << log;

    zel::support_fwk::set_support_log_folder(L"");
    DeleteFileW((log_folder + L"\\support.log").c_str());
    RemoveDirectoryW(log_folder.c_str());
    const zel::app::support_ini_turn turn;
    if (existed) {
        ASSERT_TRUE(zel::test_support::write_file(path, saved));
    } else {
        DeleteFileW(path.c_str());
    }
}

} // namespace
