// http_headers_test.cpp: the header map and its raw-block parser.
#include "framework/net/model/http_date.h"
#include "framework/net/model/http_headers.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

using lines = std::vector<std::string>;

// Checks the header map, its name comparison and the date text by their visible results. The map
// tests fill a fresh HttpHeaders through add, the subscript or parse_raw and compare what to_lines
// gives, so the spelling, joining and order of names are pinned together. No test leaves state for
// another, so they can run in any order.
TEST(HttpHeaders, RepeatedNamesJoinUnderTheFirstSpelling) {
    HttpHeaders headers;
    headers.add("Accept", "a");
    headers.add("accept", "b");
    EXPECT_EQ(headers.size(), 1u);
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // argument.
    EXPECT_EQ(headers.find("ACCEPT"), (std::pair<std::string, std::string>("Accept", "a,b")));
    EXPECT_EQ(headers.find("Missing"), (std::pair<std::string, std::string>()));
}

TEST(HttpHeaders, SubscriptReplacesTheValue) {
    HttpHeaders headers;
    headers.add("Expect", "100-continue");
    headers["expect"] = "";
    EXPECT_EQ(headers.to_lines(), lines{"Expect: "});
    headers.clear();
    EXPECT_TRUE(headers.empty());
}

TEST(HttpHeaders, LinesComeInCaseInsensitiveOrder) {
    HttpHeaders headers;
    headers.add("b", "2");
    headers.add("A", "1");
    headers.add("\x80x", "3"); // bytes above 0x7F order as signed characters: first
    EXPECT_EQ(headers.to_lines(), (lines{"\x80x: 3", "A: 1", "b: 2"}));
    HttpHeaders other;
    other.add("a", "");
    // Leaving out goes by name alone and ignores case: "a" with an empty value still removes "A:
    // 1".
    EXPECT_EQ(headers.to_lines_except(other), (lines{"\x80x: 3", "b: 2"}));
}

struct line_row {
    const char* line;
    const char* name;
    const char* value;
};

// Spaces right after the colon are dropped, while a tab there and trailing spaces stay (rows 2 and
// 3). Without a colon the whole line is the name (row 4).
const line_row line_rows[] = {
    /*0*/ {"X: ", "X", ""},
    /*1*/ {"X:", "X", ""},
    /*2*/ {"X:   b", "X", "b"},
    /*3*/ {"X:\tv ", "X", "\tv "},
    /*4*/ {"NoColon", "NoColon", ""},
    /*5*/ {"Host: 127.0.0.1:8080", "Host", "127.0.0.1:8080"},
    /*6*/ {":v", "", "v"},
};

TEST(HttpHeaders, SplitsLinesAtTheFirstColon) {
    for (size_t i = 0; i < std::size(line_rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const auto [name, value] = HttpHeaders::split_line(line_rows[i].line);
        EXPECT_EQ(name, line_rows[i].name);
        EXPECT_EQ(value, line_rows[i].value);
    }
}

TEST(HttpHeaders, RawBlockSkipsTheStatusLineAndJoinsRepeats) {
    HttpHeaders headers;
    // The wide text comes out as UTF-8, an empty value keeps its name, and the stray line feed
    // after T does not end up in the value.
    headers.parse_raw(L"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX: \r\nT:\tt\n\r\nM\u00fc: \u00e4\r\n\r\n");
    EXPECT_EQ(headers.to_lines(), (lines{"M\xc3\xbc: \xc3\xa4", "Set-Cookie: a=1,b=2", "T: \tt", "X: "}));
}

TEST(HttpHeaders, NullNamesAreBrokenInvariants) {
    try {
        compare_header_names(nullptr, "a");
        // FAIL returns from the test, so a call that does not throw cannot pass unnoticed.
        FAIL();
    } catch (const exceptions::fatal& e) {
        EXPECT_EQ(e.code(), 87);
        EXPECT_STREQ(e.what(), "nocase::compare left nullparam");
    }
    EXPECT_THROW(compare_header_names("a", nullptr), exceptions::fatal);
    EXPECT_EQ(compare_header_names("abc", "ABD"), -1);
    EXPECT_EQ(compare_header_names("ab", "ABC"), -1);
    EXPECT_EQ(compare_header_names("Content-Length", "content-length"), 0);
    // The two counts limit the comparison to "ab", so the differing third characters are not
    // reached.
    EXPECT_EQ(compare_header_names("abX", "abY", 2, 2), 0);
}

TEST(HttpDate, FormatsConditionalTimes) {
    // Zero, negative and unconvertible times all give an empty text instead of an error.
    const std::pair<int64_t, const char*> rows[] = {
        {1000000000, "Sun, 09 Sep 2001 01:46:40 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, ""},
        {-1, ""},
        {1000000000000000, ""}, // beyond what the C library converts
    };
    for (const auto& [seconds, text] : rows) {
        EXPECT_EQ(http_date(seconds), text) << seconds;
    }
}

} // namespace
} // namespace zel::net
