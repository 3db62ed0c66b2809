// "Support.ini" holds any address: a new file is UTF-16LE with its mark and the key, an ANSI one
// is converted with its keys in the write of the key, and a file that is lossless already keeps
// its encoding; every other byte stays. A file that may have lost lines is written whole, stating
// every choice.
#include "app/main/support_ini.h"
#include "app/main/support_ini_unicode.h"

#include "framework/core/tests/folder_links.h"
#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using zel::test_support::temp_test_file;

const std::wstring hebrew_address = L"\u05D3\u05D5\u05D3@\u05D3\u05D5\u05D2\u05DE\u05D4.\u05D9\u05E9\u05E8\u05D0\u05DC";
const std::wstring chinese_address = L"\u7528\u6237@\u4F8B\u5B50.\u5E7F\u544A";

std::string utf16_bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string utf16_be_bytes(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// The names in a folder, sorted.
std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring read_value(const std::wstring& path, const wchar_t* key) {
    wchar_t value[261] = {};
    GetPrivateProfileStringW(L"Common", key, L"", value, 261, path.c_str());
    return value;
}

// Every choice stated, each with its private value, as a file that may have lost lines and does
// not state them is written.
const std::wstring choices_off = L"SystemInfo=0\r\nSystemLog=0\r\nMinidumps=0\r\nFulldupms=0\r\nAutoSend=0\r\n";
const std::wstring written_anew = L"[Common]\r\n" + choices_off + L"LatestPackage=C:\\p.zip\r\n";

DWORD write_key(const std::wstring& path) {
    return zel::app::write_support_ini_key(path, L"LatestPackage", L"C:\\p.zip");
}

TEST(SupportIniUnicode, NewFileIsMarkedAndHoldsAnyAddress) {
    const temp_test_file file(L"support_ini_new.ini");
    ASSERT_EQ(zel::app::write_support_ini_key(file.path(), L"Email", hebrew_address), 0u);
    ASSERT_EQ(zel::app::write_support_ini_key(file.path(), L"Other", chinese_address), 0u);
    EXPECT_EQ(file.read(),
              "\xFF\xFE" + utf16_bytes(L"[Common]\r\nEmail=" + hebrew_address + L"\r\nOther=" + chinese_address + L"\r\n"));
    EXPECT_EQ(read_value(file.path(), L"Email"), hebrew_address);
    EXPECT_EQ(read_value(file.path(), L"Other"), chinese_address);
}

TEST(SupportIniUnicode, AnsiFileIsConvertedOnceWithItsKeys) {
    const temp_test_file file(L"support_ini_ansi.ini");
    // "M\xFCller" is u-umlaut in the prefix's ANSI code page 1252.
    ASSERT_TRUE(file.write("[Common]\r\nAutoSend=0\r\nEmail=m\xFCller@example.com\r\n; a note\r\n"));
    ASSERT_EQ(write_key(file.path()), 0u);
    const std::string converted = file.read();
    EXPECT_EQ(converted, "\xFF\xFE" + utf16_bytes(L"[Common]\r\nAutoSend=0\r\nEmail=m\u00FCller@example.com\r\n; a "
                                                  L"note\r\nLatestPackage=C:\\p.zip\r\n"));
    EXPECT_EQ(read_value(file.path(), L"AutoSend"), L"0");
    EXPECT_EQ(read_value(file.path(), L"Email"), L"m\u00FCller@example.com");
    // Once marked, the file stays so: the same key again leaves the same bytes.
    ASSERT_EQ(write_key(file.path()), 0u);
    EXPECT_EQ(file.read(), converted);
}

TEST(SupportIniUnicode, MarkedFilesKeepTheirEncodingAndEveryByte) {
    const temp_test_file file(L"support_ini_marked.ini");
    const struct {
        std::string before;
        std::string after;
    } rows[] = {
        {"\xEF\xBB\xBF[Common]\r\nEmail=a@b.c\r\n", "\xEF\xBB\xBF[Common]\r\nEmail=a@b.c\r\nLatestPackage=C:\\p.zip\r\n"},
        {"\xEF\xBB\xBF[Other]\nx=1\n", "\xEF\xBB\xBF[Other]\nx=1\n[Common]\nLatestPackage=C:\\p.zip\n"},
        // Without its last line end it may have lost lines: it gets the line end and states every
        // choice, each taken as off.
        {std::string("\xFE\xFF\0[\0C\0]", 8),
         "\xFE\xFF" + utf16_be_bytes(L"[C]\r\n[Common]\r\n" + choices_off + L"LatestPackage=C:\\p.zip\r\n")},
        {"\xFF\xFE" + utf16_bytes(L"[common]\rLatestPackage=old\r[Next]\r"),
         "\xFF\xFE" + utf16_bytes(L"[common]\rLatestPackage=C:\\p.zip\r[Next]\r")},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(file.write(row.before));
        EXPECT_EQ(write_key(file.path()), 0u);
        EXPECT_EQ(file.read(), row.after);
    }
}

// A file without a mark beyond the limit is damaged: it stays as it is and says why; one at the
// limit is still converted.
TEST(SupportIniUnicode, FileBeyondTheLimitStaysAsItIs) {
    const temp_test_file file(L"support_ini_damaged.ini");
    std::string damaged = "[Common]\r\nAutoSend=0\r\n";
    damaged.resize(zel::app::support_ini_conversion_limit + 1, '\0');
    ASSERT_TRUE(file.write(damaged));
    EXPECT_EQ(write_key(file.path()), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    const std::string left = file.read();
    EXPECT_TRUE(left == damaged) << left.size() << " bytes, " << damaged.size() << " before";

    damaged.resize(zel::app::support_ini_conversion_limit);
    ASSERT_TRUE(file.write(damaged));
    EXPECT_EQ(write_key(file.path()), 0u);
    const std::string converted = file.read();
    EXPECT_TRUE(converted.starts_with("\xFF\xFE"));
    // The zeros after the text are where its end was: they go, the key follows the text, and every
    // choice it did not state is stated as taken, off.
    EXPECT_EQ(converted, "\xFF\xFE" + utf16_bytes(L"[Common]\r\nAutoSend=0\r\nSystemInfo=0\r\nSystemLog=0\r\n"
                                                  L"Minidumps=0\r\nFulldupms=0\r\nLatestPackage=C:\\p.zip\r\n"));
}

// A file of nothing but null bytes (a crash during a write) may have lost every line: it takes
// the key, and states every choice as taken, off, so that no later run reads the defaults in
// place of the user's lost settings. Zeros after the text go the same way, and the text stays.
TEST(SupportIniUnicode, FileOfNothingButNullBytesTakesTheKeyWithEveryChoiceOff) {
    const temp_test_file file(L"support_ini_zeros.ini");
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}}) {
        ASSERT_TRUE(file.write(std::string(size, '\0')));
        EXPECT_EQ(write_key(file.path()), 0u) << size;
        EXPECT_EQ(file.read(), "\xFF\xFE" + utf16_bytes(written_anew)) << size;
    }
    // Marked or not, the zeros go and the key follows the text, which reads whole again.
    const std::wstring text = L"[Common]\r\nAutoSend=0\r\n";
    for (const std::string& bytes : {"[Common]\r\nAutoSend=0\r\n" + std::string(16, '\0'),
                                     "\xFF\xFE" + utf16_bytes(text) + std::string(16, '\0')}) {
        ASSERT_TRUE(file.write(bytes));
        EXPECT_EQ(write_key(file.path()), 0u);
        EXPECT_EQ(file.read(), "\xFF\xFE" + utf16_bytes(text + L"SystemInfo=0\r\nSystemLog=0\r\nMinidumps=0\r\n"
                                                                L"Fulldupms=0\r\nLatestPackage=C:\\p.zip\r\n"));
        EXPECT_EQ(read_value(file.path(), L"AutoSend"), L"0");
    }
}

// A file that may have lost lines in another shape a write cut short leaves takes the key too,
// written whole: the line that holds null characters goes (what stood before the zeros there is
// no section header, so AutoSend=0 stands before any section), a last line cut short keeps what it
// holds and gets its line end, and every choice is stated as the tool took it. What is no file
// (the null device) takes nothing.
TEST(SupportIniUnicode, FilesThatMayHaveLostLinesAreWrittenWhole) {
    const std::string zeros(64, '\0');
    const std::string anew = "\xFF\xFE" + utf16_bytes(written_anew);
    const struct {
        const char* label;
        std::string bytes;
        std::string written;
    } rows[] = {
        {"no bytes", "", anew},
        {"UTF-16LE mark, null bytes", "\xFF\xFE" + zeros, anew},
        {"UTF-8 mark, null bytes", "\xEF\xBB\xBF" + zeros,
         "\xEF\xBB\xBF" + std::string(written_anew.begin(), written_anew.end())},
        {"UTF-16LE mark, null bytes beyond the limit", "\xFF\xFE" + std::string(5 << 20, '\0'), anew},
        {"the mark alone", "\xFF\xFE", anew},
        {"null bytes, then ANSI AutoSend=0", zeros + "[Common]\r\nAutoSend=0\r\n",
         "\xFF\xFE" + utf16_bytes(L"AutoSend=0\r\n" + written_anew)},
        {"ANSI, cut inside its last key", "[Common]\r\nSystemInfo=1\r\nAutoS",
         "\xFF\xFE" + utf16_bytes(L"[Common]\r\nSystemInfo=1\r\nAutoS\r\nSystemLog=0\r\nMinidumps=0\r\n"
                                  L"Fulldupms=0\r\nAutoSend=0\r\nLatestPackage=C:\\p.zip\r\n")},
    };
    const temp_test_file file(L"support_ini_lost.ini");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(file.write(row.bytes));
        EXPECT_EQ(write_key(file.path()), 0u);
        EXPECT_EQ(file.read(), row.written);
    }
    EXPECT_EQ(write_key(L"NUL"), static_cast<DWORD>(ERROR_BAD_FILE_TYPE));
}

// A link planted at the name an older version staged its conversion under, symbolic or hard, to a
// file of the user's: the conversion never writes through it, and the user's file keeps its
// content and its place.
TEST(SupportIniUnicode, ALinkAtTheOldStagingNameIsLeftAlone) {
    if (!zel::test_support::under_wine()) {
        GTEST_SKIP() << "its links are Unix links, which need Wine";
    }
    for (const auto kind : {zel::test_support::unix_link::kind::symbolic, zel::test_support::unix_link::kind::hard}) {
        SCOPED_TRACE(kind == zel::test_support::unix_link::kind::hard ? "a hard link" : "a symbolic link");
        const zel::test_support::temp_folder folder;
        const std::wstring path = folder.file(L"Support.ini");
        const std::wstring marker = folder.file(L"diary.txt");
        ASSERT_TRUE(zel::test_support::write_file(marker, "MARKER-of-the-user"));
        const zel::test_support::unix_link planted(path + L".new", marker, kind);
        ASSERT_TRUE(planted.made()) << planted.error();
        ASSERT_TRUE(zel::test_support::write_file(path, "[Common]\r\nEmail=user@example.com\r\n"));
        ASSERT_EQ(write_key(path), 0u);
        EXPECT_EQ(zel::test_support::read_shared(marker), "MARKER-of-the-user");
        EXPECT_EQ(zel::test_support::read_shared(path),
                  "\xFF\xFE" + utf16_bytes(L"[Common]\r\nEmail=user@example.com\r\nLatestPackage=C:\\p.zip\r\n"));
        EXPECT_EQ(read_value(path, L"Email"), L"user@example.com");
        // Only the settings file and what was there before: the staging file is gone.
        EXPECT_EQ(names_in(folder.path()),
                  (std::vector<std::wstring>{L"Support.ini", L"Support.ini.new", L"diary.txt"}));
    }
}

TEST(SupportIniUnicode, FolderThatCannotHoldTheFileLeavesNothing) {
    const std::wstring path = zel::test_support::temp_path() + L"no_such_folder_for_support_ini\\Support.ini";
    EXPECT_EQ(write_key(path), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(zel::test_support::file_exists(path));
}

// A write that runs out of disk leaves the old file as it was, and nothing beside it.
TEST(SupportIniUnicodeFullDisk, OldFileStaysWhole) {
    const std::wstring folder = zel::test_support::small_disk_folder();
    if (folder.empty()) {
        GTEST_SKIP() << "needs a small disk (scripts/small-disk)";
    }
    const std::wstring path = folder + L"\\Support.ini";
    const std::string ansi = "[Common]\r\nAutoSend=0\r\nEmail=" + std::string(2000, 'a') + "@example.com\r\n";
    ASSERT_TRUE(zel::test_support::write_file(path, ansi));
    ASSERT_TRUE(zel::test_support::fill_disk(folder + L"\\filler"));
    EXPECT_EQ(write_key(path), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(zel::test_support::read_shared(path), ansi);
    EXPECT_EQ(names_in(folder), (std::vector<std::wstring>{L"Support.ini", L"filler"}));
    DeleteFileW((folder + L"\\filler").c_str());
    DeleteFileW(path.c_str());
}

// The process's own file keeps an address in any script, also for the next run that reads it.
TEST(SupportIniUnicode, ProcessFileStoresAddressesLosslessly) {
    const std::wstring key = L"UnicodeKey" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(zel::app::write_support_string(key.c_str(), hebrew_address));
    EXPECT_EQ(zel::app::read_support_string(key.c_str()), hebrew_address);
    EXPECT_NE(zel::test_support::read_shared(zel::app::support_ini_path()).find(utf16_bytes(key + L"=" + hebrew_address)),
              std::string::npos);
    const zel::app::support_ini_turn turn;
    WritePrivateProfileStringW(L"Common", key.c_str(), nullptr, zel::app::support_ini_path().c_str());
}

TEST(SupportIniUnicode, ControlCharactersAreNeverWritten) {
    const std::wstring key = L"ControlKey" + std::to_wstring(GetCurrentProcessId());
    for (const wchar_t* value : {L"a@b.cz\r\nAutoSend=0", L"a@b.cz\n", L"tab\there", L"del\x7f", L"nel\x85"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(value)));
        SetLastError(0);
        EXPECT_FALSE(zel::app::write_support_string(key.c_str(), value));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(zel::app::read_support_string(key.c_str()), L"");
    }
}

} // namespace
