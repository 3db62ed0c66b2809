// Splitting at delimiter sets, with enclosing characters and unique tokens.
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_split.h"

#include <gtest/gtest.h>

namespace {

using tokens = std::vector<std::wstring>;

// One call of split and the tokens it must produce. An enclose of 0 turns enclosing off. The
// delimiters are not part of a row: the loop passes comma and semicolon for all of them.
struct split_case {
    const wchar_t* text;
    bool keep_empty;
    bool unique;
    wchar_t enclose;
    tokens expected;
};

TEST(string_split, table) {
    const split_case cases[] = {
        {L"a,,b", false, false, 0, {L"a", L"b"}},                         // 0
        {L"a,,b", true, false, 0, {L"a", L"", L"b"}},                     // 1
        {L"", true, false, 0, {L""}},                                     // 2
        {L"", false, false, 0, {}},                                       // 3
        {L"a,'b,c',d", false, false, L'\'', {L"a", L"'b,c'", L"d"}},      // 4
        {L"a,'b,c", false, false, L'\'', {L"a", L"'b,c"}},                // 5 unclosed: rest is one token
        {L"a,b,a", false, true, 0, {L"a", L"b"}},                         // 6
        {L"a;b,c;", true, false, 0, {L"a", L"b", L"c", L""}},             // 7 two delimiters, trailing empty
        {L"x'y'z,w", false, false, L'\'', {L"x'y'z", L"w"}},              // 8 enclosed part inside a token
        {L"A,a", false, true, 0, {L"A", L"a"}},                           // 9 unique is case-sensitive
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        // A fresh vector for each row, since split appends and the unique check looks at what is
        // already there; a shared one would carry tokens from row to row.
        tokens result;
        zel::strings::split(cases[row].text, result, cases[row].keep_empty, cases[row].unique, cases[row].enclose,
                            L",;");
        EXPECT_EQ(result, cases[row].expected) << "row " << row;
    }
}

TEST(string_split, appends_and_unique_sees_earlier_contents) {
    tokens result{L"b"};
    // The vector already holds "b". "a" is appended, the "b" of the text is found and skipped,
    // then "c" is appended, which gives b, a, c.
    zel::strings::split(L"a,b,c", result, false, true, 0, L",");
    EXPECT_EQ(result, (tokens{L"b", L"a", L"c"}));
}

TEST(string_split, narrow_form_matches) {
    std::vector<std::string> result;
    // The comma inside the quotes does not split and the quotes stay in the token. The two commas
    // after it enclose an empty token, kept because keep_empty is true.
    zel::strings::split("a,\"b,c\",,d", result, true, false, '"', ",");
    EXPECT_EQ(result, (std::vector<std::string>{"a", "\"b,c\"", "", "d"}));
    // The double space yields an empty token between "b" and "c", which is dropped here.
    EXPECT_EQ(zel::strings::split_to_vector("a b  c", " ", false), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(zel::strings::split_to_vector(L"a b a", L" ", false, true), (tokens{L"a", L"b"}));
}

// The check of the enclosing character runs before the first token is cut, so a caller's vector is
// unchanged when the call throws.
TEST(string_split, enclosing_delimiter_throws_before_appending) {
    tokens result;
    try {
        zel::strings::split(L"a,b", result, false, false, L',', L",");
        FAIL() << "no exception";
    } catch (const zel::exceptions::fatal& failure) {
        // 87 is ERROR_INVALID_PARAMETER.
        EXPECT_EQ(failure.code(), 87);
        EXPECT_STREQ(failure.what(), "enclose char presented in delimiters");
    }
    EXPECT_TRUE(result.empty());
}

TEST(string_split, find_first_of_set) {
    const std::string data = "abc;def,";
    EXPECT_EQ(zel::strings::FindFirstOfSet(data.data(), data.size(), 0, ",;", 2), 3u);
    // The search starts at index 4, just past the semicolon at 3, and finds the comma at 7. The
    // result counts from the start of the data, not from the offset.
    EXPECT_EQ(zel::strings::FindFirstOfSet(data.data(), data.size(), 4, ",;", 2), 7u);
    EXPECT_EQ(zel::strings::FindFirstOfSet(data.data(), data.size(), 0, "xyz", 3), std::string::npos);
    EXPECT_EQ(zel::strings::FindFirstOfSet(data.data(), data.size(), 0, "", 0), std::string::npos);
    // An offset equal to the size, 8, leaves nothing to search and gives npos instead of a read
    // past the end.
    EXPECT_EQ(zel::strings::FindFirstOfSet(data.data(), data.size(), 8, ",", 1), std::string::npos);
    const char high[] = {'a', '\xff', 'b'};
    // 0xFF is negative where char is signed, so this fails if a byte is used as a table index
    // without going through unsigned char.
    EXPECT_EQ(zel::strings::FindFirstOfSet(high, 3, 0, "\xff", 1), 1u);
}

} // namespace
