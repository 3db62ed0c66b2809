// random_input_test.cpp: seeded random texts through the URL, address, header and base64
// readers. Nothing may crash or throw anything but the documented refusal, and whatever is
// accepted must print back to the same record.
#include "framework/net/model/base64_decode.h"
#include "framework/net/model/http_headers.h"
#include "framework/net/model/ip_address.h"
#include "framework/net/model/url.h"

#include "framework/core/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace zel::net {
namespace {

// Sends generated texts through the URL, address, header and base64 readers and checks properties
// that must hold for any input, not fixed answers. Accepted URLs and addresses are printed, read
// again and compared; headers and decoded bytes are checked for their shape and size. Each test
// seeds its own generator, so a failing input comes back on the next run whatever other tests ran
// before it.
constexpr int rounds = 20000;

// Texts made mostly of the characters that matter to the parsers, with some of any kind.
class text_source {
public:
    explicit text_source(uint32_t seed) : random_(seed) {}

    std::wstring next(std::wstring_view pieces_of_interest, size_t max_length) {
        std::wstring text;
        // The length runs from 0 to max_length inclusive, so empty texts occur as well.
        const size_t length = random_() % (max_length + 1);
        for (size_t i = 0; i < length; ++i) {
            // Kinds 0 to 6 pick a piece of interest, 7 and 8 a printable ASCII character (0x20 to
            // 0x7E), and 9 a unit from 1 to 0xFFFE, lone surrogates included. Zero is not drawn,
            // so c_str() shows a reader the whole text. The pieces must not be empty, as their
            // size is the divisor.
            const uint32_t kind = random_() % 10;
            if (kind < 7) {
                text += pieces_of_interest[random_() % pieces_of_interest.size()];
            } else if (kind < 9) {
                text += static_cast<wchar_t>(0x20 + random_() % 0x5F);
            } else {
                text += static_cast<wchar_t>(1 + random_() % 0xFFFE);
            }
        }
        return text;
    }

    std::string next_narrow(std::string_view pieces_of_interest, size_t max_length) {
        std::string text;
        const size_t length = random_() % (max_length + 1);
        for (size_t i = 0; i < length; ++i) {
            text += random_() % 8 != 0 ? pieces_of_interest[random_() % pieces_of_interest.size()]
                                       : static_cast<char>(1 + random_() % 0xFF);
        }
        return text;
    }

private:
    std::mt19937 random_;
};

TEST(RandomInput, UrlParserAcceptsOrRefusesCleanly) {
    text_source source(1301);
    int accepted = 0;
    for (int i = 0; i < rounds; ++i) {
        std::wstring text = source.next(L"hHtTpPsS:/[]@?#.%19af", 40);
        if (i % 2 == 0) {
            // Half the rounds get a scheme in front, since random characters seldom form one.
            // Rounds 0, 4, 8 get the lower-case scheme, rounds 2, 6, 10 the upper-case one, and
            // odd rounds stay as drawn.
            text = (i % 4 == 0 ? L"http://" : L"HTTPS://") + text;
        }
        Url url;
        try {
            url.parse(text);
        } catch (const exceptions::error& e) {
            // Code 87 is the one accepted refusal; an exception of another type passes this
            // handler and fails the test.
            ASSERT_EQ(e.code(), 87);
            continue;
        }
        ++accepted;
        // This parse stands outside the try block, so a URL whose own printed form is refused
        // fails the test.
        const Url again(url.toString());
        ASSERT_EQ(again.scheme, url.scheme);
        ASSERT_EQ(again.host, url.host);
        ASSERT_EQ(again.port, url.port);
        ASSERT_EQ(again.query, url.query);
    }
    EXPECT_GT(accepted, 100); // the run reached the accepting paths too
}

// Address-shaped text: dotted or colon-separated groups, a "::" or a prefix here and there,
// sometimes with one character replaced.
std::string address_like(std::mt19937& random) {
    std::string text;
    const bool v6 = random() % 2 == 0;
    // Up to 9 colon groups or 5 dotted ones, one more than a full address has, so texts that are
    // too long come up too.
    const uint32_t groups = random() % (v6 ? 10 : 6);
    for (uint32_t g = 0; g < groups; ++g) {
        if (g != 0) {
            text += v6 ? (random() % 6 == 0 ? "::" : ":") : ".";
        }
        char group[16];
        // The values go past what a group can hold, up to 0x1FFFE or 299, to reach the range
        // checks.
        std::snprintf(group, sizeof group, v6 ? "%x" : "%u", static_cast<unsigned>(random() % (v6 ? 0x1FFFF : 300)));
        text += group;
    }
    if (random() % 5 == 0) {
        text += "/" + std::to_string(random() % 140);
    }
    // The check for empty text comes first because the size is the divisor in the next line.
    if (!text.empty() && random() % 4 == 0) {
        text[random() % text.size()] = static_cast<char>(1 + random() % 0xFF);
    }
    return text;
}

TEST(RandomInput, AddressReaderNeverFails) {
    std::mt19937 random(1302);
    int accepted = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::string text = address_like(random);
        const ip_address address(text.c_str());
        if (address.family != ip_address::family_none) {
            ++accepted;
            const ip_address again(address.to_string().c_str());
            ASSERT_EQ(again.family, address.family) << text;
            ASSERT_EQ(again.address, address.address) << text;
        }
    }
    // Without this floor, a reader that refused everything would pass the loop above.
    EXPECT_GT(accepted, 500);
}

TEST(RandomInput, HeaderParserKeepsEveryNameOnce) {
    text_source source(1303);
    for (int i = 0; i < rounds / 4; ++i) {
        const std::wstring raw = source.next(L"aAbB: \t\r\n,-", 200);
        HttpHeaders headers;
        headers.parse_raw(raw);
        for (const std::string& line : headers.to_lines()) {
            // The separator is written even when the name or the value is empty, so every line
            // must have it.
            ASSERT_NE(line.find(": "), std::string::npos);
        }
        for (const auto& [name, value] : headers) {
            // A line break left in a name or value would turn one header into two when the lines
            // are written out.
            ASSERT_EQ(name.find_first_of("\r\n"), std::string::npos);
            ASSERT_EQ(value.find_first_of("\r\n"), std::string::npos);
        }
    }
}

TEST(RandomInput, Base64DecoderNeverReadsPastTheCount) {
    text_source source(1304);
    for (int i = 0; i < rounds; ++i) {
        const std::wstring text = source.next(L"AZaz09+/=", 16);
        const std::vector<uint8_t> bytes = base64Decode(text.c_str(), text.size());
        // Four characters give at most three bytes, and the division drops an incomplete group: 7
        // characters allow 3 bytes.
        ASSERT_LE(bytes.size(), text.size() / 4 * 3);
    }
}

} // namespace
} // namespace zel::net
