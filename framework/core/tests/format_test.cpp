// Formatting through msvcrt's printf dialect.
#include "framework/core/format.h"
#include "framework/core/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(format, narrow_formats) {
    EXPECT_EQ(zel::format("%d-%s-%04x", 7, "ab", 0x1f), "7-ab-001f");
    EXPECT_EQ(zel::format("%s", ""), "");
    EXPECT_EQ(zel::format("%ls", L"wide"), "wide");
    // With the angle brackets the result is 5,002 characters long and must come back uncut.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(zel::format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

TEST(format, wide_formats_follow_microsoft_widths) {
    // In a wide format %s takes wide text and %S narrow text, the reverse of the narrow dialect;
    // the h and l prefixes fix the width either way.
    EXPECT_EQ(zel::support::format_wide(L"%s|%S|%hs|%ls", L"w", "n", "h", L"l"), L"w|n|h|l");
    EXPECT_EQ(zel::support::format_wide(L"%08lx-%04hx", 0x1234abcdUL, static_cast<unsigned short>(0x4fff)),
              L"1234abcd-4fff");
    EXPECT_EQ(zel::support::format_wide(L""), L"");
}

TEST(format, format_to_utf8_converts_the_result) {
    EXPECT_EQ(zel::format_to_utf8(L"%s=%d", L"\u00fc", 5), "\xc3\xbc=5");
}

TEST(utf8, converts_whole_view_including_embedded_nul) {
    // The explicit length keeps the characters after the embedded NUL, where a plain literal would
    // end at "a".
    const std::wstring text(L"a\0b", 3);
    EXPECT_EQ(zel::utf16_to_utf8(text), std::string("a\0b", 3));
    EXPECT_EQ(zel::utf16_to_utf8(L""), "");
}

} // namespace
