// Formatting through msvcrt's printf dialect.
#include "framework/core/exceptions/format.h"
#include "framework/core/text/utf8.h"

#include <gtest/gtest.h>

namespace {

// Checks printf-style formatting into narrow, wide and UTF-8 strings, and the conversions between
// UTF-8 and UTF-16 in both directions.
TEST(format, narrow_formats) {
    EXPECT_EQ(zel::format("%d-%s-%04x", 7, "ab", 0x1f), "7-ab-001f");
    EXPECT_EQ(zel::format("%s", ""), "");
    EXPECT_EQ(zel::format("%ls", L"wide"), "wide");
    // Long enough to show that the result grows with the text and is not cut at a small fixed
    // buffer.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(zel::format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

TEST(format, wide_formats_follow_microsoft_widths) {
    // In a wide format %s takes wide text and %S narrow text, while %hs and %ls fix the width
    // whatever the format is.
    EXPECT_EQ(zel::support::format_wide(L"%s|%S|%hs|%ls", L"w", "n", "h", L"l"), L"w|n|h|l");
    EXPECT_EQ(zel::support::format_wide(L"%08lx-%04hx", 0x1234abcdUL, static_cast<unsigned short>(0x4fff)),
              L"1234abcd-4fff");
    EXPECT_EQ(zel::support::format_wide(L""), L"");
}

TEST(format, format_to_utf8_converts_the_result) {
    EXPECT_EQ(zel::format_to_utf8(L"%s=%d", L"\u00fc", 5), "\xc3\xbc=5");
}

TEST(utf8, converts_whole_view_including_embedded_nul) {
    // The explicit length is needed, as the plain constructor would stop at the NUL and keep only
    // "a".
    const std::wstring text(L"a\0b", 3);
    EXPECT_EQ(zel::utf16_to_utf8(text), std::string("a\0b", 3));
    EXPECT_EQ(zel::utf16_to_utf8(L""), "");
}

TEST(utf8, converts_back_to_utf16) {
    const struct {
        const char* name;
        std::string utf8;
        std::wstring utf16;
    } rows[] = {
        {"empty", "", L""},
        {"ascii", "log.txt", L"log.txt"},
        {"two- and three-byte sequences", "M\xC3\xBCller \xE2\x82\xAC", L"M\u00fcller \u20ac"},
        {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"a cut sequence becomes the replacement character", "x\xC3", L"x\uFFFD"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(zel::utf8_to_utf16(row.utf8), row.utf16) << row.name;
        // The row with a cut sequence cannot come back: U+FFFD encodes as EF BF BD, not as the
        // lone C3 it replaced.
        if (row.utf16.find(L'\uFFFD') == std::wstring::npos) {
            EXPECT_EQ(zel::utf16_to_utf8(row.utf16), row.utf8) << row.name << ": round trip";
        }
    }
}

} // namespace
