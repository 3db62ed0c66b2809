// SHA-1, MD5 and plain SHA-256: published vectors, padding boundaries, split inputs and the
// finish behaviour of each context.
#include "framework/hashing/digests/md5.h"
#include "framework/hashing/sha256/plain_sha256.h"
#include "framework/hashing/digests/sha1.h"
#include "framework/hashing/tests/hash_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace zel::crypto {
namespace {

using test_support::finish_digest;
using test_support::patterned_bytes;
using test_support::to_hex;
using pieces = std::vector<std::span<const uint8_t>>;

// Hashes one message with a fresh context: init, an update per piece in list order, then the
// finish. Context has to offer static init and update functions and a digest_size constant. The
// update length is 32 bits wide, so a single piece must stay below 4 GiB. An empty list gives the
// digest of the empty message.
template <class Context>
std::string digest_of(const pieces& input) {
    Context ctx;
    Context::init(&ctx);
    for (std::span<const uint8_t> piece : input) {
        Context::update(&ctx, piece.data(), static_cast<uint32_t>(piece.size()));
    }
    uint8_t out[Context::digest_size];
    finish_digest(&ctx, out);
    return to_hex(out);
}

using digest_fn = std::string (*)(const pieces&);
// The three instantiations share one pointer type, which lets a single table mix algorithms and
// lets one test body serve them all.
constexpr digest_fn sha1_of = &digest_of<sha1>;
constexpr digest_fn md5_of = &digest_of<md5>;
constexpr digest_fn sha256_of = &digest_of<plain_sha256>;

std::span<const uint8_t> bytes_of(const std::string& text) {
    // The span views the string without copying it, so the text must outlive its use.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The message is text repeated repeat times: "1234567890" with 8 gives 80 bytes. The name becomes
// part of the GoogleTest case name, so it has to be unique within the table and made of letters,
// digits and underscores.
struct published_vector {
    const char* name;
    digest_fn digest;
    std::string text;
    size_t repeat;
    const char* expected;
};

// 56 characters, one more than fits a single block with its padding: 56 bytes, the 0x80 marker and
// the 8-byte length make 65, so a second block is needed.
const std::string fips_448_bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

class published_vectors : public testing::TestWithParam<published_vector> {};

TEST_P(published_vectors, digest_matches) {
    const published_vector& v = GetParam();
    std::string message;
    for (size_t i = 0; i < v.repeat; ++i) {
        message += v.text;
    }
    // The repeated message goes in as one piece. A million bytes are exactly 15625 blocks of 64,
    // so that case also runs a long series of blocks in one update and leaves the padding a block
    // of its own.
    EXPECT_EQ(v.digest({bytes_of(message)}), v.expected);
}

INSTANTIATE_TEST_SUITE_P(
    standards, published_vectors,
    testing::Values(
        published_vector{"sha1_empty", sha1_of, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        published_vector{"sha1_abc", sha1_of, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        published_vector{"sha1_448_bits", sha1_of, fips_448_bits, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        published_vector{"sha1_million_a", sha1_of, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        published_vector{"md5_empty", md5_of, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
        published_vector{"md5_a", md5_of, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
        published_vector{"md5_abc", md5_of, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
        published_vector{"md5_message_digest", md5_of, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
        published_vector{"md5_alphabet", md5_of, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
        published_vector{"md5_alphanumeric", md5_of, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                         1, "d174ab98d277d9f5a5611c2c9f419d9f"},
        published_vector{"md5_digits", md5_of, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
        published_vector{"sha256_empty", sha256_of, "", 1,
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        published_vector{"sha256_abc", sha256_of, "abc", 1,
                         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        published_vector{"sha256_448_bits", sha256_of, fips_448_bits, 1,
                         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        published_vector{"sha256_million_a", sha256_of, "a", 1000000,
                         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is patterned_bytes(length), so the expected digests hold for that pattern alone;
// changing the helper's pattern would invalidate these rows and the split test's digests. Rows
// have no name, which is why the check prints the length.
struct boundary_vector {
    digest_fn digest;
    size_t length;
    const char* expected;
};

class padding_boundaries : public testing::TestWithParam<boundary_vector> {};

// 55 bytes pad within one block; 56 to 63 need a second block; 64 is a whole block.
TEST_P(padding_boundaries, digest_matches) {
    const boundary_vector& v = GetParam();
    const std::vector<uint8_t> data = patterned_bytes(v.length);
    EXPECT_EQ(v.digest({data}), v.expected) << v.length << " bytes";
}

// Lengths 119 and 120 repeat the 55/56 boundary one block later: 119 + 1 + 8 is 128, exactly two
// blocks, while 120 spills into a third.
INSTANTIATE_TEST_SUITE_P(
    lengths, padding_boundaries,
    testing::Values(
        boundary_vector{sha1_of, 55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        boundary_vector{sha1_of, 56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        boundary_vector{sha1_of, 63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        boundary_vector{sha1_of, 64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        boundary_vector{sha1_of, 119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        boundary_vector{sha1_of, 120, "82134b02fb3f702491be9bed581eeab59334acb2"},
        boundary_vector{md5_of, 55, "52c0e574e1198de5fe3f8f11440dcb1b"},
        boundary_vector{md5_of, 56, "46c9907fc908ee68b1e7b8e71286a518"},
        boundary_vector{md5_of, 63, "a62f6d59e837867693f042f5b8f5a236"},
        boundary_vector{md5_of, 64, "7160b8fb5e9e4023d549c3971fbaeead"},
        boundary_vector{md5_of, 119, "e84905d4214f4d1ca56c2cdcc152b143"},
        boundary_vector{md5_of, 120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
        boundary_vector{sha256_of, 55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        boundary_vector{sha256_of, 56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        boundary_vector{sha256_of, 63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        boundary_vector{sha256_of, 64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        boundary_vector{sha256_of, 119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        boundary_vector{sha256_of, 120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"}));

// Cuts a buffer at the given offsets (ascending) into consecutive pieces.
pieces cut(std::span<const uint8_t> data, const std::vector<size_t>& offsets) {
    // Offsets must not exceed the size of data, and a descending pair would make end - start wrap.
    // N offsets give N + 1 pieces, and equal neighbours give an empty one: {0, 0, 300, 300} on 300
    // bytes yields lengths 0, 0, 300, 0 and 0. The pieces are views, so data must outlive them.
    pieces result;
    size_t start = 0;
    for (size_t end : offsets) {
        result.push_back(data.subspan(start, end - start));
        start = end;
    }
    // The rest after the last offset; with no offsets this is the whole buffer.
    result.push_back(data.subspan(start));
    return result;
}

TEST(digest_pieces, any_split_gives_the_whole_input_digest) {
    const std::vector<uint8_t> data = patterned_bytes(300);
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < data.size(); ++i) {
        every_byte.push_back(i);
    }
    // The lists aim at the handling of a partly filled block. {1, 64, 65, 128, 192} gives pieces
    // of 1, 63, 1, 63, 64 and 108 bytes: the second tops up the first block exactly, the fifth is
    // a block by itself, and the last crosses a boundary.
    const std::vector<std::vector<size_t>> splits = {
        {},                        // whole
        every_byte,                // one byte at a time
        {0, 0, 300, 300},          // empty pieces around the whole
        {1, 64, 65, 128, 192},     // block-straddling
        {55, 56, 119, 120, 183},   // padding boundaries
        {63, 127, 191, 255, 299},  // one short of each block
        {3, 70, 71, 200, 201, 202} // irregular
    };
    const struct {
        digest_fn digest;
        const char* expected;
    } algorithms[] = {
        {sha1_of, "2b498a2177b181ad0e5eddbd5cb58b8d52cf6941"},
        {md5_of, "3ea74b65673e1390b90da3e462c02f9f"},
        {sha256_of, "04773f8726c81cafcfa1a09a82664b98b00d2021031a1715bca1154f2dad3472"},
    };
    for (const auto& algorithm : algorithms) {
        for (const std::vector<size_t>& offsets : splits) {
            EXPECT_EQ(algorithm.digest(cut(data, offsets)), algorithm.expected)
                << "split into " << offsets.size() + 1 << " pieces";
        }
    }
}

TEST(md5, update_of_length_zero_changes_nothing) {
    const std::vector<uint8_t> data = patterned_bytes(100);
    // The prefixes leave the context in different states: nothing hashed, 10 bytes of a first
    // block, exactly one block, and a block plus 36 bytes.
    for (size_t prefix : {size_t{0}, size_t{10}, size_t{64}, size_t{100}}) {
        md5 ctx;
        md5::init(&ctx);
        md5::update(&ctx, data.data(), static_cast<uint32_t>(prefix));
        md5 before;
        // A byte copy, so that the memcmp below can compare the entire object, padding included; a
        // member-wise assignment need not carry padding bytes over.
        std::memcpy(&before, &ctx, sizeof ctx);
        md5::update(&ctx, data.data(), 0);
        EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "after " << prefix << " bytes";
    }
}

TEST(plain_sha256, final_reinitialises_the_context) {
    plain_sha256 ctx;
    plain_sha256::init(&ctx);
    plain_sha256::update(&ctx, "abc", 3);
    uint8_t first[32], second[32], third[32];
    plain_sha256::final(first, &ctx);
    // No init and no update since the last final, so this must be the digest of the empty message.
    // Note the argument order: final takes the output first, init and update the context.
    plain_sha256::final(second, &ctx);
    plain_sha256::update(&ctx, "abc", 3);
    plain_sha256::final(third, &ctx);
    EXPECT_EQ(to_hex(first), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(second), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(third), to_hex(first));
}

TEST(sha1, a_second_message_needs_init_first) {
    sha1 ctx;
    sha1::init(&ctx);
    uint8_t digest[20];
    sha1::update(&ctx, "xyz", 3);
    sha1::final(digest, &ctx);
    // Unlike plain_sha256, sha1 is not ready for a new message after final: this update continues
    // from leftover state and the digest comes out wrong. Code that reuses a sha1 context has to
    // call init, as the second half does.
    sha1::update(&ctx, "abc", 3);
    sha1::final(digest, &ctx);
    EXPECT_NE(to_hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    sha1::init(&ctx);
    sha1::update(&ctx, "abc", 3);
    sha1::final(digest, &ctx);
    EXPECT_EQ(to_hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The 64-bit bit counts: a low word at its last byte wraps to 0 and carries into the high word.
template <class Context>
void expect_bit_count_carry(const char* name) {
    // The checks below sit on the same source lines for each context type; the trace tells which
    // one failed.
    SCOPED_TRACE(name);
    const uint8_t byte = 0x61;
    Context ctx;
    Context::init(&ctx);
    // Sets the counter directly to 2^32 - 8 bits, which stands for 536870911 bytes, so the test
    // need not hash them. One more byte adds 8 bits: the sum is 2^32, low word 0 and high word 1.
    ctx.bit_count_low = 0xFFFFFFF8;
    Context::update(&ctx, &byte, 1);
    EXPECT_EQ(ctx.bit_count_low, 0u);
    EXPECT_EQ(ctx.bit_count_high, 1u);
}

TEST(digest_contexts, bit_count_carries_into_the_high_word) {
    // The template reaches into the contexts, so bit_count_low and bit_count_high must stay
    // accessible under these names in all three types.
    expect_bit_count_carry<sha1>("sha1");
    expect_bit_count_carry<md5>("md5");
    expect_bit_count_carry<plain_sha256>("plain_sha256");
}

} // namespace
} // namespace zel::crypto
