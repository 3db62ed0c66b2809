// The CRC-32 of zip entries.
#include "app/zip/crc32_update.h"
#include "app/zip/tests/deflate_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::zip {
namespace {

TEST(Crc32UpdateTest, KnownValues) {
    struct row {
        std::string input;
        uint32_t crc;
    };
    const row rows[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const row& r : rows) {
        // A new checksum starts from 0, and no bytes at all leave it at 0, as the first row shows.
        EXPECT_EQ(crc32_update(0, r.input.data(), static_cast<uint32_t>(r.input.size())), r.crc) << r.input;
    }
}

TEST(Crc32UpdateTest, ContinuesAcrossBuffersOfAnyLengthAndAlignment) {
    const std::string input = test_support::random_bytes(1000, 1);
    const uint32_t whole = crc32_update(0, input.data(), 1000);
    // The splits lie on both sides of 8 and near both ends. Split 3, for example, hands the second
    // call 997 bytes from an offset of 3, with the first call's result as its starting value.
    for (uint32_t split : {1u, 3u, 7u, 8u, 9u, 500u, 999u}) {
        const uint32_t first = crc32_update(0, input.data(), split);
        EXPECT_EQ(crc32_update(first, input.data() + split, 1000 - split), whole) << split;
    }
}

TEST(Crc32UpdateTest, MissingBufferGivesZero) {
    // The value passed in is dropped, not returned unchanged, even though ten bytes are announced.
    EXPECT_EQ(crc32_update(0x12345678, nullptr, 10), 0u);
}

} // namespace
} // namespace zel::zip
