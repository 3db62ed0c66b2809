// UTF-8, code page and wide text conversions.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"

#include <gtest/gtest.h>

namespace {

// Checks what the conversions between narrow and wide text return and what they throw. Two tables
// of input and expected output put the ordinary cases through to_narrow and to_wide, and the row
// number in a failure message leads back to the table entry. The tests after them take the flag
// choice, null pointers, a failing system call, strict UTF-8 and code page text in turn. The tests
// share no state, so they can run in any order.
struct narrow_case {
    const wchar_t* text;
    UINT code_page;
    std::string expected;
};

TEST(string_conversion, to_narrow_table) {
    const narrow_case cases[] = {
        {L"\u0141", 1252, "?"},                          // 0 missing letter: default character, no best fit 'L'
        {L"\u20ac", 1252, "\x80"},                       // 1 euro sign
        {L"M\u00fcller", 1252, "M\xfcller"},             // 2
        {L"M\u00fcller", CP_UTF8, "M\xc3\xbcller"},      // 3
        {L"\u20ac\U0001F600", CP_UTF8, "\xe2\x82\xac\xf0\x9f\x98\x80"},  // 4 surrogate pair
        {L"", CP_UTF8, ""},                              // 5
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        EXPECT_EQ(zel::to_narrow<wchar_t>(cases[row].text, -1, cases[row].code_page), cases[row].expected)
            << "row " << row;
    }
    // The view overload passes the explicit length 3 and defaults to UTF-8, so the NUL in the
    // middle is converted like any character. The table rows pass -1 and would stop at it.
    EXPECT_EQ(zel::to_narrow(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

// Wine accepts WC_NO_BEST_FIT_CHARS with CP_UTF8 (Windows refuses it), so the flag choice is
// checked as a function.
TEST(string_conversion, narrow_flags_by_code_page) {
    // 50000 and 50001 sit on both sides of the limit in narrow_conversion_flags; moving the limit
    // by one breaks one of these rows.
    const std::pair<UINT, DWORD> cases[] = {
        {CP_ACP, WC_NO_BEST_FIT_CHARS}, {CP_OEMCP, WC_NO_BEST_FIT_CHARS}, {437, WC_NO_BEST_FIT_CHARS},
        {1252, WC_NO_BEST_FIT_CHARS},   {50000, WC_NO_BEST_FIT_CHARS},    {50001, 0},
        {50220, 0},                     {CP_UTF7, 0},                     {CP_UTF8, 0},
    };
    for (const auto& [code_page, flags] : cases) {
        EXPECT_EQ(zel::narrow_conversion_flags(code_page), flags) << "code page " << code_page;
    }
}

struct wide_case {
    // A std::string rather than a pointer, because row 4 holds a NUL that a pointer without a
    // length would cut off.
    std::string utf8;
    std::wstring expected;
};

TEST(string_conversion, to_wide_table) {
    const wide_case cases[] = {
        {"M\xc3\xbcller", L"M\u00fcller"},                 // 0
        {"\xf0\x9f\x98\x80", L"\U0001F600"},               // 1
        {"\xff", L"\ufffd"},                               // 2 invalid byte replaced
        {"a\xc3", L"a\ufffd"},                             // 3 truncated sequence
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // 4 embedded NUL kept
        {"", L""},                                         // 5
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        EXPECT_EQ(zel::to_wide(cases[row].utf8), cases[row].expected) << "row " << row;
    }
    EXPECT_EQ(zel::to_wide<char>("abc"), L"abc");
    // An explicit length ends the text before its NUL: two of the three characters are read.
    EXPECT_EQ(zel::to_wide<char>("abc", 2), L"ab");
}

TEST(string_conversion, null_text_is_empty_unless_a_length_is_given) {
    EXPECT_EQ(zel::to_wide<char>(nullptr, -1), L"");
    EXPECT_EQ(zel::to_narrow<wchar_t>(nullptr, -1, CP_UTF8), "");
    // The exception is caught by hand so that its text can be compared as well as its type. FAIL
    // covers the path where nothing is thrown.
    try {
        zel::to_wide<char>(nullptr, 3);
        FAIL() << "no exception";
    } catch (const zel::exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "to_wide<char> invalid arguments");
    }
    try {
        zel::to_narrow<wchar_t>(nullptr, 3, CP_UTF8);
        FAIL() << "no exception";
    } catch (const zel::exceptions::fatal& failure) {
        EXPECT_STREQ(failure.what(), "to_narrow<wchar_t> invalid arguments");
    }
}

TEST(string_conversion, conversion_failure_is_an_error_with_the_system_code) {
    try {
        // 12345 is at most 50000, so the call goes out with WC_NO_BEST_FIT_CHARS and fails in the
        // measuring step. The system's code must arrive in an error, not in a fatal, which is kept
        // for bad arguments.
        zel::to_narrow<wchar_t>(L"x", -1, 12345);  // no such code page
        FAIL() << "no exception";
    } catch (const zel::exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_INVALID_PARAMETER);
        EXPECT_STREQ(failure.what(), "to_narrow<wchar_t>::WideCharToMultiByte");
    }
}

TEST(string_conversion, strict_utf8_refuses_invalid_bytes) {
    EXPECT_EQ(zel::utf8_to_wide_strict("M\xc3\xbcller"), L"M\u00fcller");
    // An optional equals L"" only when it holds a value, so this also proves that empty input
    // counts as valid.
    EXPECT_EQ(zel::utf8_to_wide_strict(""), L"");
    // 0xFC is the letter u-umlaut in code page 1252 but cannot start a UTF-8 sequence; the 0xC3
    // below is a lead byte without its second byte. to_wide would replace both with U+FFFD.
    EXPECT_FALSE(zel::utf8_to_wide_strict("M\xfcller").has_value());
    EXPECT_FALSE(zel::utf8_to_wide_strict("\xc3").has_value());
}

TEST(string_conversion, code_page_text_to_wide) {
    EXPECT_EQ(zel::code_page_to_wide("M\xfcller \x80", 1252), L"M\u00fcller \u20ac");
    EXPECT_EQ(zel::code_page_to_wide("", 1252), L"");
}

} // namespace
