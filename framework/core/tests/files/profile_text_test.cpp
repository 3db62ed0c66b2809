// A key set in a profile-format file's bytes reads back through the system's profile functions,
// and every other byte of the file stays as it was: its encoding, line ends, other sections,
// keys, comments and text that does not decode. What cannot be written leaves the bytes alone.
#include "framework/core/files/profile_text.h"

#include "framework/core/tests/log_test_support.h"
#include "framework/core/tests/temp_test_file.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace zel::files {
namespace {

// Sets one key in a copy of a file's bytes, compares the whole result, then writes it to disk and
// reads the key with GetPrivateProfileStringW. The expected bytes and the system's own parser must
// therefore agree on each row. The refusals are checked in memory alone, by return value, last
// error and unchanged bytes.
std::string utf16_le(const std::wstring& text) {
    // Copies the text's memory as it lies, which is UTF-16LE because wchar_t is a two-byte
    // little-endian unit on Windows.
    return "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::wstring profile_value(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    wchar_t value[128] = {};
    // The default text tells a key that is missing from one that is there with an empty value.
    GetPrivateProfileStringW(section, key, L"<missing>", value, 128, path.c_str());
    return value;
}

TEST(ProfileText, AKeyIsSetAsTheProfileFunctionsSetItAndEveryOtherByteStays) {
    // A present key has its whole line replaced, so its indentation and the blanks around the
    // equals sign go. A missing key goes after the last line of its section that is not blank:
    // with other=2, an empty line and then [Z], it lands right below other=2. A new line takes the
    // line end the file already uses, CR LF if there is none, and a last line without one is ended
    // first.
    const struct {
        const char* label;
        std::string before;
        std::string after;
    } rows[] = {
        {"no file", "", "[Support]\r\nBetaSupportLastUpload=5\r\n"},
        {"section missing", "[Common]\r\nWriteFullDumps=1\r\nAccountEmail=a@b.c\r\n",
         "[Common]\r\nWriteFullDumps=1\r\nAccountEmail=a@b.c\r\n[Support]\r\nBetaSupportLastUpload=5\r\n"},
        {"key present", "[Support]\r\nBetaSupportLastUpload=1\r\n[Common]\r\nWriteFullDumps=1\r\n",
         "[Support]\r\nBetaSupportLastUpload=5\r\n[Common]\r\nWriteFullDumps=1\r\n"},
        {"key missing, blank lines and LF line ends", "[Common]\nx=1\n[Support]\n\nother=2\n\n[Z]\n",
         "[Common]\nx=1\n[Support]\n\nother=2\nBetaSupportLastUpload=5\n\n[Z]\n"},
        {"CR line ends", "[Support]\rother=2\r", "[Support]\rother=2\rBetaSupportLastUpload=5\r"},
        {"no line end at the end", "[Support]\r\nother=2", "[Support]\r\nother=2\r\nBetaSupportLastUpload=5\r\n"},
        {"a section header without line end at the end", "[Common]\r\nx=1\r\n[Support]",
         "[Common]\r\nx=1\r\n[Support]\r\nBetaSupportLastUpload=5\r\n"},
        {"blanks and letter case", "  [ support ]  \r\n  betasupportlastupload = 1 \r\n; note\r\n",
         "  [ support ]  \r\nBetaSupportLastUpload=5\r\n; note\r\n"},
        {"the first of two sections counts", "[Support]\r\na=1\r\n[Support]\r\nBetaSupportLastUpload=1\r\n",
         "[Support]\r\na=1\r\nBetaSupportLastUpload=5\r\n[Support]\r\nBetaSupportLastUpload=1\r\n"},
        {"text that does not decode stays", "[Other]\r\nname=\x81\x8d\x90\r\n",
         "[Other]\r\nname=\x81\x8d\x90\r\n[Support]\r\nBetaSupportLastUpload=5\r\n"},
        {"a key before any section", "BetaSupportLastUpload=1\r\n",
         "BetaSupportLastUpload=1\r\n[Support]\r\nBetaSupportLastUpload=5\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[Support]\r\nname=M\xC3\xBCller\r\n",
         "\xEF\xBB\xBF[Support]\r\nname=M\xC3\xBCller\r\nBetaSupportLastUpload=5\r\n"},
        {"UTF-16LE with its mark", utf16_le(L"[Support]\r\nBetaSupportLastUpload=1\r\nx=\u05D3\r\n"),
         utf16_le(L"[Support]\r\nBetaSupportLastUpload=5\r\nx=\u05D3\r\n")},
    };
    const test_support::temp_folder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The function edits its argument in place, so each row works on a copy.
        std::string bytes = row.before;
        ASSERT_TRUE(set_profile_key(bytes, L"Support", L"BetaSupportLastUpload", L"5"));
        EXPECT_EQ(bytes, row.after);
        const std::wstring path = folder.file(L"velmora5.ini");
        ASSERT_TRUE(test_support::write_file(path, bytes));
        EXPECT_EQ(profile_value(path, L"Support", L"BetaSupportLastUpload"), L"5");
    }
}

TEST(ProfileText, WhatCannotBeWrittenLeavesTheBytesAlone) {
    const std::string before = "[Support]\r\nBetaSupportLastUpload=1\r\n";
    const struct {
        const char* label;
        std::wstring section;
        std::wstring key;
        std::wstring value;
        DWORD expected;
    } rows[] = {
        {"a value outside the ANSI code page", L"Support", L"Email", L"\u05D3@b.c", ERROR_NO_UNICODE_TRANSLATION},
        {"a line break in the value", L"Support", L"Email", L"a@b.c\r\nAutoSend=1", ERROR_INVALID_PARAMETER},
        {"an '=' in the key", L"Support", L"Auto=Send", L"1", ERROR_INVALID_PARAMETER},
        {"an empty key", L"Support", L"", L"1", ERROR_INVALID_PARAMETER},
        {"a ']' in the section", L"Sup]port", L"Email", L"1", ERROR_INVALID_PARAMETER},
        {"an empty section", L"", L"Email", L"1", ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::string bytes = before;
        // Clears the code left by earlier calls, so that the one compared below was set by this
        // call.
        SetLastError(0);
        EXPECT_FALSE(set_profile_key(bytes, row.section, row.key, row.value));
        EXPECT_EQ(GetLastError(), row.expected);
        EXPECT_EQ(bytes, before);
    }
}

} // namespace
} // namespace zel::files
