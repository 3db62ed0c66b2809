// Private records: base64, the scrambling and its inverse, and the private logger's records.
#include "framework/core/text/base64.h"
#include "framework/core/log/log_printf.h"
#include "framework/core/log/log_scramble.h"
#include "framework/core/log/private_logger.h"
#include "framework/core/tests/log_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using zel::log::level;
using zel::test_support::log_lines;
using zel::test_support::message_of;
using zel::test_support::read_shared;

// Checks how private records are made unreadable in the log and that the intended reader can
// restore them. On writing, a short random prefix is put before the message, the bytes are XORed
// with a repeating key, and the result is base64 text after a "~". The helpers here undo those
// steps independently of the code under test. The last group writes through a private logger into
// a temporary file and decodes what it finds there.
const zel::log::tag test_tag = zel::log::make_tag("private");

// Collects 6 bits per character and emits a byte whenever 8 are waiting. For "XE8=" the values 23
// and 4 give 12 bits, whose top 8 are 5c; adding 60 gives 4f, and the 2 bits left over are
// padding. The input must hold only alphabet characters and "=".
std::string base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        // Bits shifted out at the top belong to bytes already emitted, so the unsigned overflow
        // loses nothing.
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// The reading rule of private records: base64, XOR with the key, drop up to the first blank.
std::string unscramble(const std::string& scrambled) {
    EXPECT_EQ(scrambled.substr(0, 1), "~");
    std::string text = base64_decode(scrambled.substr(1));
    for (size_t i = 0; i < text.size(); ++i) {
        // XOR is its own inverse, so applying the same key again restores the text; the key
        // repeats every 16 bytes.
        text[i] = static_cast<char>(text[i] ^ zel::log::detail::scramble_key[i % 16]);
    }
    // The prefix letters contain no blank, so the first blank ends the prefix and later ones
    // belong to the message: "qx token 42" gives "token 42".
    return text.substr(text.find(' ') + 1);
}

TEST(base64, rfc_4648_vectors) {
    // The rows cover all three remainders of the length divided by 3, which decide between no, one
    // and two "=" signs. The last row has bytes above 7F, which must not be sign-extended.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(zel::base64_encode(bytes), text);
    }
}

TEST(log_scramble, prefix_is_zero_to_four_letters_and_a_blank) {
    // The prefix is random, so one draw proves little; 300 draws are checked for form, and the set
    // collects the lengths seen. Length 1 is the blank alone.
    std::set<size_t> lengths;
    for (int i = 0; i < 300; ++i) {
        const std::string prefix = zel::log::detail::random_scramble_prefix();
        ASSERT_GE(prefix.size(), 1u);
        ASSERT_LE(prefix.size(), 5u);
        EXPECT_EQ(prefix.back(), ' ');
        // Stops before the final blank. Writing j + 1 on the left avoids subtracting from an
        // unsigned size.
        for (size_t j = 0; j + 1 < prefix.size(); ++j) {
            EXPECT_TRUE(prefix[j] >= 'a' && prefix[j] <= 'y') << prefix;
        }
        lengths.insert(prefix.size());
    }
    EXPECT_EQ(lengths.size(), 5u) << "every letter count occurs";
}

TEST(log_scramble, known_text_and_inverse) {
    // " a" XOR 7c 2e = 5c 4f, base64 "XE8=".
    EXPECT_EQ(zel::log::detail::scramble_text(" a"), "~XE8=");
    struct row {
        std::string message;
        std::string expected;
    };
    // Line breaks are normalised before scrambling: CR LF becomes LF, and each LF is followed by
    // 64 blanks, so decoded text has the same indentation as an ordinary record. The percent sign
    // must pass through unformatted.
    const row rows[] = {
        {"secret", "secret"},
        {"", ""},
        {"a\r\nb", "a\n" + std::string(64, ' ') + "b"},
        {"x\ny\n", "x\n" + std::string(64, ' ') + "y\n" + std::string(64, ' ')},
        {"100% \xC3\xA9", "100% \xC3\xA9"},
    };
    for (const row& r : rows) {
        // The random prefix makes the output differ from call to call, so the test checks the
        // character set and the decoded text, not a fixed result.
        const std::string scrambled = zel::log::detail::scramble_message(r.message);
        EXPECT_EQ(scrambled.find_first_not_of(
                      "~ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(unscramble(scrambled), r.expected);
    }
}

class private_logger_test : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running without a file.
        ASSERT_TRUE(logger->open_log_file(path.c_str(), 0x400000, level::info));
    }

    std::vector<std::string> file_messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : log_lines(read_shared(path))) {
            // Lines are not joined here: a private record must fit on one line, so every line of
            // the file counts as a message.
            messages.push_back(message_of(line));
        }
        return messages;
    }

    zel::test_support::temp_folder folder;
    // Initialised from folder, so it has to be declared after it.
    std::wstring path = folder.file(L"private.log");
    std::shared_ptr<zel::log::Logger> logger = std::make_shared<zel::log::PrivateLogger>();
};

TEST_F(private_logger_test, every_write_form_gives_one_scrambled_line_per_record) {
    zel::log::log_printf(logger.get(), level::info, test_tag, "card %ls\nline two", L"\u00e9");
    zel::log::log_printf_at(logger.get(), level::info, test_tag, L"wide %s", L"\u00fc");
    // An empty message still produces a record, which decodes to an empty string.
    zel::log::log_printf(logger.get(), level::info, test_tag, "%s", "");
    zel::log::log_printf(logger.get(), level::debug, test_tag, "below the threshold");

    const std::vector<std::string> messages = file_messages();
    ASSERT_EQ(messages.size(), 3u) << "no record spans two lines";
    // The line break is hidden inside the scrambled text and reappears only on decoding.
    EXPECT_EQ(unscramble(messages[0]), "card \xC3\xA9\n" + std::string(64, ' ') + "line two");
    EXPECT_EQ(unscramble(messages[1]), "wide \xC3\xBC");
    EXPECT_EQ(unscramble(messages[2]), "");
}

// A private logger writes message and description as separate records, each scrambled by itself;
// the plain logger below gets the same call and writes one record over two lines.
TEST_F(private_logger_test, write_with_exception_gives_two_scrambled_records) {
    zel::log::log_printf_with_exception(logger.get(), level::error, test_tag, std::runtime_error("boom"), "while %s",
                                        "saving");
    const std::vector<std::string> messages = file_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(unscramble(messages[0]), "while saving");
    EXPECT_EQ(unscramble(messages[1]), "Exception: boom");

    auto plain = std::make_shared<zel::log::Logger>();
    const std::wstring plain_path = folder.file(L"plain.log");
    ASSERT_TRUE(plain->open_log_file(plain_path.c_str(), 0x400000, level::info));
    zel::log::log_printf_with_exception(plain.get(), level::error, test_tag, std::runtime_error("boom"), "%s", "m");
    EXPECT_EQ(log_lines(read_shared(plain_path)).size(), 2u) << "one record: message and its continuation";
    EXPECT_EQ(message_of(log_lines(read_shared(plain_path))[0]), "m");
}

TEST_F(private_logger_test, the_context_prefix_stays_readable) {
    {
        // The context applies while this object lives, so the record has to be written inside the
        // block.
        const zel::test_support::scoped_log_context context("installer");
        zel::log::log_printf(logger.get(), level::info, test_tag, "token %d", 42);
    }
    const std::vector<std::string> messages = file_messages();
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    ASSERT_EQ(messages[0].rfind("{installer} ~", 0), 0u) << messages[0];
    // "{installer} " is 12 characters long, so the remainder starts at the "~" that unscramble()
    // expects.
    EXPECT_EQ(unscramble(messages[0].substr(12)), "token 42");
}

} // namespace
