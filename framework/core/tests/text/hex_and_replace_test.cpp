// Hexadecimal text and substring replacement.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/hex_text.h"
#include "framework/core/text/string_replace.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Output digits are lower case and a byte below 0x10 keeps its leading zero, so 0x0a becomes "0a".
// A count of 0 gives empty text even though the pointer is valid.
TEST(hex_text, bytes_to_hex) {
    const uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x5c};
    EXPECT_EQ(zel::bytes_to_hex(bytes, 4), "000aff5c");
    EXPECT_EQ(zel::bytes_to_hex(bytes, 0), "");
}

TEST(hex_text, hex_to_bytes) {
    EXPECT_EQ(zel::strings::hex_to_bytes(L"0aFF"), (std::vector<uint8_t>{0x0a, 0xff}));
    // An odd digit count yields an empty vector instead of an exception, so callers cannot tell it
    // from empty input by the result alone.
    EXPECT_EQ(zel::strings::hex_to_bytes(L"abc"), std::vector<uint8_t>{});
    EXPECT_EQ(zel::strings::hex_to_bytes(L""), std::vector<uint8_t>{});
    EXPECT_EQ(zel::strings::hex_to_bytes(L"09afAF"), (std::vector<uint8_t>{0x09, 0xaf, 0xaf}));
}

// Hex text comes from files; a bad digit is a recoverable error, not a broken invariant.
TEST(hex_text, bad_digit_is_a_recoverable_error_naming_it) {
    // The bad digit stands second, then first, then is a space. Each message ends with the
    // offending character, hence the two trailing spaces in the last one.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"0g", "invalid hex_char_value<wchar_t> g"},
        {L"G0", "invalid hex_char_value<wchar_t> G"},
        {L"0 ", "invalid hex_char_value<wchar_t>  "},
    };
    for (const auto& [text, message] : cases) {
        try {
            zel::strings::hex_to_bytes(text);
            // ADD_FAILURE does not return, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << message;
        } catch (const zel::exceptions::error& failure) {
            EXPECT_EQ(failure.code(), ERROR_INVALID_DATA);
            EXPECT_STREQ(failure.what(), message);
        }
    }
}

struct replace_case {
    std::wstring text;
    std::wstring search;
    std::wstring replacement;
    std::wstring expected;
};

TEST(string_replace, table) {
    // Row 4 matches at offsets 0 and 2, giving "bb"; the match at 1 overlaps the first and is
    // skipped. Failures print the row index, so keep the numbers in step when inserting rows.
    const replace_case cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa"},          // 0 replacement not searched again
        {L"abcabc", L"bc", L"X", L"aXaX"},         // 1 shorter replacement
        {L"abc", L"", L"X", L"abc"},               // 2 empty search
        {L"abc", L"x", L"longer", L"abc"},         // 3 no occurrence
        {L"aaaa", L"aa", L"b", L"bb"},             // 4 no overlap
        {L"AbA", L"a", L"c", L"AbA"},              // 5 case-sensitive
        {L"x", L"x", L"", L""},                    // 6 removal
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        // replace_all edits its argument, so each row works on a copy; both the returned value and
        // the edited text must match.
        std::wstring text = cases[row].text;
        EXPECT_EQ(zel::strings::replace_all(text, cases[row].search, cases[row].replacement), cases[row].expected)
            << "row " << row;
        EXPECT_EQ(text, cases[row].expected) << "row " << row;
    }
    std::string narrow = "a.b.c";
    EXPECT_EQ(zel::strings::replace_all(narrow, ".", "::"), "a::b::c");
}

} // namespace
