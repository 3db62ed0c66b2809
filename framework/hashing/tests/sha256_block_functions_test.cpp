// The five SHA-256 block functions: FIPS 180-4 digests and agreement with each other over many
// lengths and split points. A variant runs only when this processor has what it needs;
// otherwise its tests are skipped (and say so).
#include "framework/hashing/crypto_context.h"
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_engine.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::random_bytes;
using test_support::to_hex;

// Runs each block function listed by sha256_block_variants() through the same three tests. The
// contexts are initialised with the variant forced in, so the choice sha256_init would make plays
// no part. The published digests check each variant on its own; the other two tests compare it
// with sha256_block_x86, once by calling the block function directly and once through update and
// final.
class sha256_block_variant_test : public testing::TestWithParam<sha256_block_variant> {
protected:
    void SetUp() override {
        ensure_context();
        // Skips when even one needed bit is missing: needs 0b11 against features 0b01 leaves 0b10.
        // The context has to be filled before its feature word is read.
        if ((GetParam().needs & ~context().features) != 0) {
            GTEST_SKIP() << GetParam().name << " needs features this processor lacks";
        }
    }

    // Digest of data fed in the pieces between the given split points.
    std::string digest_split(const std::vector<uint8_t>& data, const std::vector<size_t>& splits) {
        // Split points must ascend and stay within data.size(), or the size_t subtraction wraps.
        // For 50 bytes, {10, 30} gives updates of 10, 20 and 20 bytes; an empty list leaves
        // everything to the update after the loop.
        sha256_context ctx;
        test_support::sha256_init_forced(&ctx, GetParam().fn);
        size_t from = 0;
        for (size_t to : splits) {
            sha256_update(&ctx, data.data() + from, static_cast<uint32_t>(to - from));
            from = to;
        }
        sha256_update(&ctx, data.data() + from, static_cast<uint32_t>(data.size() - from));
        uint8_t digest[32];
        sha256_final(&ctx, digest, 0);
        return to_hex(digest);
    }
};

TEST_P(sha256_block_variant_test, fips_vectors) {
    struct vector_case {
        std::string message;
        const char* digest;
    };
    const vector_case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const vector_case& c : cases) {
        const std::vector<uint8_t> data(c.message.begin(), c.message.end());
        // 4099 is 64 blocks plus 3 bytes, so in the long message each piece starts at a different
        // fill of the pending block.
        EXPECT_EQ(to_hex(test_support::sha256_digest_in_pieces(data, 4099, GetParam().fn)), c.digest)
            << c.message.size() << " bytes";
    }
}

TEST_P(sha256_block_variant_test, many_blocks_in_one_call_equal_one_block_at_a_time_from_any_alignment) {
    // The 3 extra bytes let nine blocks be read from offset 3 as well.
    const std::vector<uint8_t> data = random_bytes(64 * 9 + 3, 11);
    for (size_t offset = 0; offset < 4; ++offset) {
        sha256_context together;
        sha256_context one_by_one;
        test_support::sha256_init_forced(&together, GetParam().fn);
        test_support::sha256_init_forced(&one_by_one, GetParam().fn);
        GetParam().fn(&together, data.data() + offset, 9);
        for (size_t block = 0; block < 9; ++block) {
            // The reference side calls x86 directly, whatever was forced into its context, so a
            // variant that chains state wrongly between blocks shows up here.
            sha256_block_x86(&one_by_one, data.data() + offset + 64 * block, 1);
        }
        EXPECT_EQ(0, std::memcmp(together.state, one_by_one.state, sizeof together.state)) << "offset " << offset;
        sha256_final(&together, nullptr, 0);
        sha256_final(&one_by_one, nullptr, 0);
    }
}

TEST_P(sha256_block_variant_test, agrees_with_x86_over_lengths_and_split_points) {
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 300; ++length) {
        lengths.push_back(length);
    }
    // Padding needs 9 bytes: 55 still fits one block (55 + 9 = 64) and 56 does not; 119 and 120
    // are the same edge one block later.
    for (const size_t boundary : {55, 56, 63, 64, 65, 119, 120, 127, 128}) {
        lengths.push_back(boundary + 64 * 7); // the same boundaries after several whole blocks
    }
    lengths.push_back(4096 + 17);

    std::mt19937 generator(2024);
    for (const size_t length : lengths) {
        const std::vector<uint8_t> data = random_bytes(length, static_cast<uint32_t>(length));
        const std::string expected =
            to_hex(test_support::sha256_digest_in_pieces(data, data.size() + 1, &sha256_block_x86));
        EXPECT_EQ(digest_split(data, {}), expected) << "length " << length << " in one update";
        for (int round = 0; round < 3; ++round) {
            std::vector<size_t> splits;
            // Steps of 1 to 100 keep the points ascending, and one at or past the end is dropped.
            // Length 250 with steps 40, 100, 90, 60 gives 40, 140, 230, leaving 20 bytes for the
            // last update.
            for (size_t at = 0; length != 0 && at < length;) {
                at += 1 + generator() % 100;
                if (at < length) {
                    splits.push_back(at);
                }
            }
            EXPECT_EQ(digest_split(data, splits), expected) << "length " << length << " split " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(variants, sha256_block_variant_test, testing::ValuesIn(sha256_block_variants()),
                         [](const testing::TestParamInfo<sha256_block_variant>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace zel::crypto
