// url_test.cpp: parsing and printing of URL records.
#include "framework/net/model/url.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

// Checks Url against two tables. Each row of parsed_rows pairs a text with the fields and the
// printed form it must give; the first test parses the text, compares both, then parses the
// printed form again. The rows of refused_rows pair a text with the exact message of the exception
// its parsing must throw. Two smaller tests cover is_https and parsing from wide text into an
// existing Url. A new case needs only a new row, whose numbered comment should match its index,
// because the loops report that index on failure.
struct url_row {
    const char* text;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* path;
    const char* query;
    const char* printed;
};

const url_row parsed_rows[] = {
    /* 0*/ {"https://H", "https", "H", 0, "", "", "https://H/"},
    /* 1*/ {"http://H:80/a", "http", "H", 0, "/a", "", "http://H/a"},
    /* 2*/ {"http://H:8080/a?b=1#top", "http", "H", 8080, "/a", "b=1", "http://H:8080/a?b=1"},
    /* 3*/ {"http://H/a#top", "http", "H", 0, "/a", "", "http://H/a"},
    /* 4*/ {"http://H/a?", "http", "H", 0, "/a", "", "http://H/a"},
    /* 5*/ {"http://user:secret@H/a", "http", "H", 0, "/a", "", "http://H/a"},
    // The scheme is recognised in any case and stored in lower case: TLS on port 443.
    /* 6*/ {"HTTPS://H:443/a", "https", "H", 0, "/a", "", "https://H/a"},
    /* 7*/ {"HtTp://H:80/", "http", "H", 0, "/", "", "http://H/"},
    /* 8*/ {"https://H:80/", "https", "H", 80, "/", "", "https://H:80/"},
    // A bracketed IPv6 host keeps its brackets.
    /* 9*/ {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x", "", "http://[::1]:8080/x"},
    /*10*/ {"http://[fe80::1%25eth0]/", "http", "[fe80::1%25eth0]", 0, "/", "", "http://[fe80::1%25eth0]/"},
    /*11*/ {"https://127.0.0.1:443?x=1#f", "https", "127.0.0.1", 0, "", "x=1", "https://127.0.0.1/?x=1"},
    /*12*/ {"http://h:8080", "http", "h", 8080, "", "", "http://h:8080/"},
    /*13*/ {"http://H/a#top?x", "http", "H", 0, "/a", "", "http://H/a"},
    /*14*/ {"http://H/a?b=1&c=%20#x#y", "http", "H", 0, "/a", "b=1&c=%20", "http://H/a?b=1&c=%20"},
    /*15*/ {"http://h:/p", "http", "h", 0, "/p", "", "http://h/p"},
    /*16*/ {"http://h/\xc3\xbc?q=\xc3\xa4", "http", "h", 0, "/\xc3\xbc", "q=\xc3\xa4", "http://h/\xc3\xbc?q=\xc3\xa4"},
    /*17*/ {"http://a@b@h/x", "http", "h", 0, "/x", "", "http://h/x"},
};

TEST(Url, ParsesAndPrintsTheTable) {
    for (size_t i = 0; i < std::size(parsed_rows); ++i) {
        const url_row& row = parsed_rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << row.text);
        // A refused text throws here and ends the whole test, so the rows after it are not checked
        // in that run.
        const Url url(row.text);
        EXPECT_EQ(url.scheme, row.scheme);
        EXPECT_EQ(url.host, row.host);
        EXPECT_EQ(url.port, row.port);
        EXPECT_EQ(url.path, row.path);
        EXPECT_EQ(url.query, row.query);
        EXPECT_EQ(url.toString(), row.printed);
        // Printing and parsing again gives the same record.
        const Url again(url.toString());
        EXPECT_EQ(again.scheme, url.scheme);
        EXPECT_EQ(again.host, url.host);
        EXPECT_EQ(again.port, url.port);
        EXPECT_EQ(again.query, url.query);
    }
}

TEST(Url, OnlyTheHttpsSchemeMeansTls) {
    EXPECT_TRUE(Url("HTTPS://h/").is_https());
    EXPECT_FALSE(Url("http://h/").is_https());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the printed text begins with the lower-case scheme.
    EXPECT_EQ(Url("HTTPS://h/").toString().rfind("https://", 0), 0u);
}

struct refused_row {
    const char* text;
    const char* message;
};

// The message quotes the input unchanged, even with a line break inside (row 10). Only an empty
// scheme (row 1) or an empty host (rows 2 and 3) adds a sentence naming the missing part; the
// other rows end at "into components!".
const refused_row refused_rows[] = {
    /* 0*/ {"H/a", "Unable to crack the URL 'H/a' into components!"},
    /* 1*/ {"://h/", "Unable to crack the URL '://h/' into components! Scheme is missing."},
    /* 2*/ {"http:///a", "Unable to crack the URL 'http:///a' into components! Hostname is missing."},
    /* 3*/ {"http://user@/a", "Unable to crack the URL 'http://user@/a' into components! Hostname is missing."},
    /* 4*/ {"ftp://h/", "Unable to crack the URL 'ftp://h/' into components!"},
    /* 5*/ {"http://h:99999/", "Unable to crack the URL 'http://h:99999/' into components!"},
    /* 6*/ {"http://h:8x/", "Unable to crack the URL 'http://h:8x/' into components!"},
    /* 7*/ {"http://[::1/", "Unable to crack the URL 'http://[::1/' into components!"},
    /* 8*/ {"http://[::1]x/", "Unable to crack the URL 'http://[::1]x/' into components!"},
    /* 9*/ {"http://[]/", "Unable to crack the URL 'http://[]/' into components!"},
    /*10*/ {"http://h/a\r\nX: y", "Unable to crack the URL 'http://h/a\r\nX: y' into components!"},
    /*11*/ {"http://h h/", "Unable to crack the URL 'http://h h/' into components!"},
    /*12*/ {"", "Unable to crack the URL '' into components!"},
    /*13*/ {"/a://b", "Unable to crack the URL '/a://b' into components!"},
};

TEST(Url, RefusesTextsThatAreNoAbsoluteHttpUrl) {
    for (size_t i = 0; i < std::size(refused_rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        try {
            Url url(refused_rows[i].text);
            // Reached only when the constructor accepted the text. The failure is not fatal, so
            // the remaining rows still run.
            ADD_FAILURE() << "parsed: " << url.toString();
        } catch (const exceptions::error& e) {
            EXPECT_EQ(e.code(), 87);
            EXPECT_STREQ(e.what(), refused_rows[i].message);
        }
    }
}

TEST(Url, ParseFromWideTextFillsTheRecord) {
    Url url;
    url.parse(L"https://127.0.0.1:8443/v1/context");
    EXPECT_EQ(url.host, "127.0.0.1");
    EXPECT_EQ(url.port, 8443);
    EXPECT_EQ(url.path, "/v1/context");
}

} // namespace
} // namespace zel::net
