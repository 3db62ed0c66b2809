// xml_base64_test.cpp: base64 of byte values: encoding, the decoded size, and how decoding
// ends for complete, truncated, illegal and oversized texts.
#include "support/collection/xml/xml_base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lengths 1, 2 and 6 cover two padding signs, one and none, and length 0 must give an empty string
// rather than null.
TEST(XmlBase64, EncodesWithPadding) {
    XmlBase64 base64;
    const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_STREQ(base64.encode(bytes, 0), L"");
    EXPECT_STREQ(base64.encode(bytes, 1), L"Zg==");
    EXPECT_STREQ(base64.encode(bytes, 2), L"Zm8=");
    EXPECT_STREQ(base64.encode(bytes, 6), L"Zm9vYmFy");
    // The bits 11111011 11111111 10111111 split into the sextets 62, 63, 62, 63, so the text uses
    // just the last two letters of the alphabet, + and /.
    const uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_STREQ(base64.encode(high, 3), L"+/+/");
}

// One text with what decodeSize and decode must each report for it. The two are kept apart because
// they can disagree: "QQ=" draws a length warning from decodeSize, yet decode completes.
struct decode_case {
    const wchar_t* text;
    size_t size;              // decodeSize
    XmlError size_error;
    // May differ from size on purpose: "QUJD" needs 3 bytes, so a buffer of 2 fails after writing
    // 0x41 0x42, while "QQ==" with room for 2 ends as truncated.
    size_t buffer;            // the buffer given to decode
    XmlBase64Result result;
    XmlError error;
    std::vector<uint8_t> bytes; // the bytes written
};

// Failing rows still list the bytes written before the stop. In the last row the escape ends at
// the equals sign, giving the character 0x100, which does not fit in a byte and must be rejected,
// not cut down to 0.
const decode_case decode_cases[] = {
    {L"QQ==", 1, XmlError::none, 1, XmlBase64Result::complete, XmlError::none, {0x41}},
    {L"QUI=", 2, XmlError::none, 2, XmlBase64Result::complete, XmlError::none, {0x41, 0x42}},
    {L"QUJD", 3, XmlError::none, 3, XmlBase64Result::complete, XmlError::none, {0x41, 0x42, 0x43}},
    {L" QU\r\nJD\t", 3, XmlError::none, 3, XmlBase64Result::complete, XmlError::none, {0x41, 0x42, 0x43}},
    {L"", 0, XmlError::none, 0, XmlBase64Result::complete, XmlError::none, {}},
    {L"QQ", 1, XmlError::base64_length_warning, 1, XmlBase64Result::truncated, XmlError::base64_truncated_warning,
     {0x41}},
    {L"QQ=", 1, XmlError::base64_length_warning, 1, XmlBase64Result::complete, XmlError::none, {0x41}},
    {L"Q", 0, XmlError::base64_length_warning, 1, XmlBase64Result::truncated, XmlError::base64_truncated_warning, {}},
    {L"QQ==", 1, XmlError::none, 2, XmlBase64Result::truncated, XmlError::base64_truncated_warning, {0x41}},
    {L"QUJD", 3, XmlError::none, 2, XmlBase64Result::failure, XmlError::base64_buffer_too_small, {0x41, 0x42}},
    {L"QUJDRA==", 4, XmlError::none, 3, XmlBase64Result::failure, XmlError::base64_buffer_too_small,
     {0x41, 0x42, 0x43}},
    {L"Q!==", 0, XmlError::base64_illegal_character, 1, XmlBase64Result::failure, XmlError::base64_illegal_character,
     {}},
    {L"QQ\x0100=", 0, XmlError::base64_illegal_character, 1, XmlBase64Result::failure,
     XmlError::base64_illegal_character, {0x41}},
};

TEST(XmlBase64, DecodeTable) {
    for (const decode_case& row : decode_cases) {
        const auto label = testing::PrintToString(std::wstring(row.text));
        // No row expects unexpected_token, so a call that leaves the error unset fails the
        // comparison, even where none is expected.
        XmlError size_error = XmlError::unexpected_token;
        EXPECT_EQ(XmlBase64::decodeSize(row.text, &size_error), row.size) << label;
        EXPECT_EQ(size_error, row.size_error) << label;

        // The extra byte also keeps the vector non-empty, so data() can be dereferenced when
        // row.buffer is 0.
        std::vector<uint8_t> buffer(row.buffer + 1, 0xEE); // one guard byte after the buffer
        XmlError error = XmlError::unexpected_token;
        EXPECT_EQ(XmlBase64::decode(row.text, buffer.data(), row.buffer, &error), row.result) << label;
        EXPECT_EQ(error, row.error) << label;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(row.bytes.size())), row.bytes)
            << label;
        EXPECT_EQ(buffer[row.buffer], 0xEE) << label;
    }
}

TEST(XmlBase64, RoundTripsEveryByteValue) {
    // As 7 is odd, i * 7 modulo 256 takes every byte value once in 256 steps; the 2 extra bytes
    // make 258 = 6 * 43, so the last length covers the whole array.
    std::vector<uint8_t> bytes(256 + 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    XmlBase64 base64;
    // 43 leaves remainder 1 modulo 3, so the lengths 0, 43, 86 and so on cycle through all three
    // padding cases.
    for (size_t length = 0; length <= bytes.size(); length += 43) {
        const wchar_t* text = base64.encode(bytes.data(), length);
        XmlError error = XmlError::unexpected_token;
        ASSERT_EQ(XmlBase64::decodeSize(text, &error), length);
        std::vector<uint8_t> decoded(length);
        EXPECT_EQ(XmlBase64::decode(text, decoded.data(), decoded.size(), &error), XmlBase64Result::complete);
        EXPECT_EQ(error, XmlError::none);
        EXPECT_EQ(decoded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    }
}

} // namespace
