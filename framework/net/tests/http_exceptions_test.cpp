// http_exceptions_test.cpp: the texts and codes of the HTTP layer's exceptions, and base64.
#include "framework/net/model/base64_decode.h"
#include "framework/net/model/http_exceptions.h"

#include "framework/core/text/base64.h"

#include <gtest/gtest.h>

#include <cstring>

#include <windows.h>

namespace zel::net {
namespace {

TEST(WinHttpException, EmptyMessageWithoutCode) {
    // An empty message is replaced by a general sentence, and code 0 adds no code or description
    // to it.
    const WinHttpException e(L"", 0);
    EXPECT_STREQ(e.what(), "WinHTTP failed.");
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.winhttp_code(), 0u);
}

TEST(WinHttpException, NamesTheStepTheCodeAndItsDescription) {
    const WinHttpException e(L"WinHttpSendRequest failed.", 12029);
    // The text is the message, the code in decimal and then the description, with a space between
    // them.
    const std::string prefix = "WinHttpSendRequest failed. WinHTTP error code: 12029. ";
    ASSERT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    EXPECT_GT(std::strlen(e.what()), prefix.size()); // a description follows (wording not asserted)
    EXPECT_EQ(e.code(), 12029);
    EXPECT_EQ(e.winhttp_code(), 12029u);
    // A copy must keep the full text, since exceptions may be copied when thrown or caught.
    const WinHttpException copy = e;
    EXPECT_STREQ(copy.what(), e.what());
}

TEST(WinHttpException, UnknownCodesSayUnknownError) {
    // 0x7FFF0001 is 2147418113 in decimal. A code without a description still gives a complete
    // sentence.
    const WinHttpException e(L"Step failed.", 0x7FFF0001u);
    EXPECT_STREQ(e.what(), "Step failed. WinHTTP error code: 2147418113. Unknown error");
    const std::wstring description = winhttp_error_description(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(description.empty());
    // Windows ends its message texts with a line break, which must be trimmed so that the
    // description can stand inside a longer text.
    EXPECT_NE(description.back(), L'\n');
    EXPECT_NE(description.back(), L' ');
}

TEST(CertificatePinningFailed, CodeZeroMeans12045) {
    const CertificatePinningFailed rejected(0);
    EXPECT_EQ(rejected.code(), 12045);
    EXPECT_STREQ(rejected.what(), "Server certificate pinning failed.");
    // The value is above the largest int32_t, so code() gives it as the negative number with the
    // same bits, -2146893019.
    EXPECT_EQ(CertificatePinningFailed(0x80090325).code(), static_cast<int32_t>(0x80090325));
}

struct base64_row {
    const wchar_t* text;
    size_t count;
    const char* bytes; // nullptr: empty result
    size_t size;
};

TEST(Base64Decode, DecodesWellFormedTextAndRefusesTheRest) {
    // Refused text gives an empty result, just as empty text does, so a caller can't tell them
    // apart by the result. In row 3 Z is 25 and g is 32, bits 011001 100000, whose first eight
    // make 0x66, the letter f. Rows 9 and 11 allow padding only at the very end, and rows 12 to 14
    // hold characters beyond the alphabet that a table lookup must not run past.
    const base64_row rows[] = {
        /* 0*/ {L"", 0, nullptr, 0},
        /* 1*/ {L"Zm9", 3, nullptr, 0},
        /* 2*/ {L"Zm9vY", 5, nullptr, 0},
        /* 3*/ {L"Zg==", 4, "f", 1},
        /* 4*/ {L"Zm8=", 4, "fo", 2},
        /* 5*/ {L"Zm9v", 4, "foo", 3},
        /* 6*/ {L"Zm9vYmFy", 8, "foobar", 6},
        /* 7*/ {L"//4=", 4, "\xFF\xFE", 2},
        /* 8*/ {L"Zm9v!mFy", 8, nullptr, 0},
        /* 9*/ {L"Zg==Zg==", 8, nullptr, 0},
        /*10*/ {L"Z===", 4, nullptr, 0},
        /*11*/ {L"Zm=v", 4, nullptr, 0},
        /*12*/ {L"Zm9\u00e9", 4, nullptr, 0},
        /*13*/ {L"Zm9|", 4, nullptr, 0},
        /*14*/ {L"Zm9~", 4, nullptr, 0},
        /*15*/ {L"Zm9v\n", 5, nullptr, 0},
        /*16*/ {L"====", 4, nullptr, 0},
        /*17*/ {L"Zm9vYmFy", 4, "foo", 3}, // the count decides, not the terminator
        /*18*/ {nullptr, 4, nullptr, 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const std::vector<uint8_t> bytes = base64Decode(rows[i].text, rows[i].count);
        const auto* expected = reinterpret_cast<const uint8_t*>(rows[i].bytes);
        // A null pointer with size 0 makes a valid empty range, so the refused rows need no case
        // of their own.
        EXPECT_EQ(bytes, std::vector<uint8_t>(expected, expected + rows[i].size));
    }
}

TEST(Base64Decode, ReadsBackWhatTheEncoderWrote) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // The lengths run 1, 38, 75 and so on up to 223. Divided by three they leave 1, 2 and 0 in
    // turn, so two, one and no padding characters all occur.
    for (size_t length = 1; length <= all.size(); length += 37) {
        const std::string text = base64_encode(all.substr(0, length));
        // Base64 text is plain ASCII, so widening it character by character keeps it intact.
        const std::wstring wide(text.begin(), text.end());
        const std::vector<uint8_t> bytes = base64Decode(wide.c_str(), wide.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), all.substr(0, length)) << length;
    }
}

} // namespace
} // namespace zel::net
