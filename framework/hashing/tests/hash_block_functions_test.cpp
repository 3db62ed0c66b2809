// The portable SHA-1, SHA-512 and MD5 block functions: padded messages of one and several
// blocks, compressed in one call, give the standard digests.
#include "framework/hashing/digests/md5.h"
#include "framework/hashing/digests/sha1_block.h"
#include "framework/hashing/digests/sha512_block.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::to_hex;
using test_support::words_hex;

// Merkle-Damgard padding: 0x80, zeros, then the bit length in length_size bytes.
std::vector<uint8_t> pad(const std::string& message, size_t block_size, size_t length_size, bool big_endian) {
    std::vector<uint8_t> padded(message.begin(), message.end());
    padded.push_back(0x80);
    // The zeros stop where just the length field is left in the block. With 64-byte blocks and 8
    // length bytes, "abc" and its 0x80 grow from 4 to 56 bytes and give one block; a 56-byte
    // message is at 57 after the 0x80, so the zeros run on to 120 and give two.
    while (padded.size() % block_size != block_size - length_size) {
        padded.push_back(0);
    }
    const uint64_t bits = uint64_t{message.size()} * 8;
    for (size_t i = 0; i < length_size; ++i) {
        const size_t byte_index = big_endian ? length_size - 1 - i : i; // significance of this byte
        // bits has 8 bytes, and shifting it by 64 or more would be undefined, so the upper half of
        // a 16-byte length is written as zeros. For "abc" the length is 24 bits: the one nonzero
        // length byte is 0x18, last in big-endian order and first in little-endian order.
        padded.push_back(byte_index < 8 ? static_cast<uint8_t>(bits >> (8 * byte_index)) : 0);
    }
    return padded;
}

// Pads the message, compresses all its blocks in one call from the initial state and returns
// the state as the digest.
template <class Word, size_t words>
std::string digest_by_blocks(const std::string& message, void (*compress)(Word*, const void*, uint32_t),
                             const Word (&initial)[words], size_t block_size, bool big_endian) {
    // The length field is two words wide: 8 bytes for 32-bit words, 16 for the 64-bit words of
    // SHA-512.
    const std::vector<uint8_t> blocks = pad(message, block_size, 2 * sizeof(Word), big_endian);
    Word h[words];
    // compress updates the state in place, so it gets a copy and the shared initial state stays
    // intact for the next vector.
    std::memcpy(h, initial, sizeof h);
    compress(h, blocks.data(), static_cast<uint32_t>(blocks.size() / block_size));
    return words_hex(h, words, big_endian);
}

std::string sha1_by_blocks(const std::string& message) {
    return digest_by_blocks(message, &sha1_block, sha1_initial_state, 64, true);
}

std::string sha512_by_blocks(const std::string& message) {
    return digest_by_blocks(message, &sha512_block, sha512_initial_state, 128, true);
}

std::string md5_by_blocks(const std::string& message) {
    return digest_by_blocks(message, &md5::transform, md5_initial_state, 64, false);
}

std::string patterned(size_t length) {
    const std::vector<uint8_t> bytes = test_support::patterned_bytes(length);
    return std::string(bytes.begin(), bytes.end());
}

struct block_vector {
    const char* name;
    std::string (*digest)(const std::string&);
    std::string message;
    const char* expected; // python hashlib
};

class block_functions : public testing::TestWithParam<block_vector> {};

TEST_P(block_functions, padded_message_gives_the_digest) {
    EXPECT_EQ(GetParam().digest(GetParam().message), GetParam().expected);
}

// A pattern of 300 bytes pads to 320 for SHA-1 and MD5, five blocks of 64, and to 384 for SHA-512,
// three blocks of 128. Each name becomes part of a test name, so it must be unique and hold
// letters, digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(
    vectors, block_functions,
    testing::Values(
        block_vector{"sha1_abc", sha1_by_blocks, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        block_vector{"sha1_448_bits", sha1_by_blocks, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        block_vector{"sha1_five_blocks", sha1_by_blocks, patterned(300), "2b498a2177b181ad0e5eddbd5cb58b8d52cf6941"},
        block_vector{"sha512_abc", sha512_by_blocks, "abc",
                     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        block_vector{"sha512_three_blocks", sha512_by_blocks, patterned(300),
                     "46e56ad30db9ef50f8b6762ba55839737f3fba34ab47863c9daff7b3f58f97fe"
                     "3465a52dd364560db47f802909ced49093322621ea0aebf8e0696b85ca8f81f0"},
        block_vector{"md5_abc", md5_by_blocks, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        block_vector{"md5_five_blocks", md5_by_blocks, patterned(300), "3ea74b65673e1390b90da3e462c02f9f"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a count of zero the null data pointer must not be read and the state must keep its value.
TEST(block_functions, zero_blocks_leave_the_state_alone) {
    uint32_t h5[5] = {1, 2, 3, 4, 5};
    sha1_block(h5, nullptr, 0);
    EXPECT_EQ(words_hex(h5, 5, true), "0000000100000002000000030000000400000005");
    uint64_t h8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sha512_block(h8, nullptr, 0);
    EXPECT_EQ(h8[0], 1u);
    EXPECT_EQ(h8[7], 8u);
    uint32_t h4[4] = {1, 2, 3, 4};
    md5::transform(h4, nullptr, 0);
    // MD5 words are written low byte first, so the untouched 1 reads 01000000 here but 00000001 in
    // the SHA-1 check above.
    EXPECT_EQ(words_hex(h4, 4, false), "01000000020000000300000004000000");
}

} // namespace
} // namespace zel::crypto
