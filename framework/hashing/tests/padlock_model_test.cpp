// The software PadLock model the engine and probe tests stand on: known digests, the SHA-512
// self-test words, AES against FIPS-197 and the real fault of a whole-message read.
#include "framework/hashing/tests/padlock_model.h"

#include "framework/hashing/crypto_context.h"
#include "framework/hashing/padlock/padlock_aes_vectors.h"
#include "framework/hashing/digests/sha1_block.h"
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/digests/sha512_block.h"
#include "framework/hashing/tests/hash_test_support.h"
#include "framework/hashing/tests/portable_aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

namespace zel::crypto {
namespace {

using namespace test_support;

// Checks the model's functions by calling them directly, without installing a table. The hash
// tests seed a state buffer, run one form and compare the words left in it with known values. The
// AES test runs one block through encryption and back. The last test sends a whole-message read
// into an uncommitted page through run_guarded, with guarded_hash and run_hash carrying the hash
// arguments through its single callback parameter.
TEST(padlock_model, whole_message_forms_give_the_standard_digests) {
    const uint8_t abc[3] = {'a', 'b', 'c'};
    alignas(16) uint32_t sha1[32] = {};
    std::memcpy(sha1, sha1_initial_state, sizeof sha1_initial_state);
    model_xsha1_full(abc, sha1, 3);
    EXPECT_EQ(words_hex(sha1, 5, true), "a9993e364706816aba3e25717850c26c9cd0d89d");

    alignas(16) uint32_t sha256[32] = {};
    std::memcpy(sha256, sha256_initial_state, sizeof sha256_initial_state);
    model_xsha256_full(abc, sha256, 3);
    EXPECT_EQ(words_hex(sha256, 8, true), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(padlock_model, sha512_block_form_gives_the_standard_digest) {
    uint64_t state[8];
    std::memcpy(state, sha512_initial_state, sizeof state);
    uint8_t block[128] = {'a', 'b', 'c', 0x80};
    // The block form does no padding, so the block is padded by hand: 0x80 after the message and a
    // big-endian length at the end, 3 * 8 = 24, which fits in the last byte.
    block[127] = 24; // the length in bits
    model_xsha512_blocks(block, state, 1);
    EXPECT_EQ(words_hex(state, 8, true), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(padlock_model, sha512_reproduces_the_self_test_words) {
    // One block of the bytes 0..127 from a zeroed area; words in native order.
    alignas(16) uint8_t message[128];
    for (unsigned i = 0; i < 128; ++i) {
        message[i] = static_cast<uint8_t>(i);
    }
    // The chaining value is all zero here, not the SHA-512 initial state. Seen as 32-bit words on
    // little-endian x86, area[0] is the low half of the first 64-bit word and area[3] the high
    // half of the second.
    alignas(16) uint32_t area[32] = {};
    model_xsha512_blocks(message, area, 1);
    EXPECT_EQ(area[0], 0x202592A2u);
    EXPECT_EQ(area[3], 0xA43696DAu);
    EXPECT_EQ(area[7], 0xB1A6455Eu);
    EXPECT_EQ(area[14], 0xD03425FCu);
}

TEST(padlock_model, aes_matches_fips197_c3_in_both_directions) {
    // The self-test schedule is the AES-256 expansion of the key 00..1f.
    uint8_t schedule[240];
    std::memcpy(schedule, padlock_aes_test_key_schedule, sizeof schedule);
    uint8_t plain[16];
    for (unsigned i = 0; i < 16; ++i) {
        plain[i] = static_cast<uint8_t>(0x11 * i);
    }
    uint8_t cipher[16];
    aes_encrypt_block(schedule, 14, plain, cipher);
    EXPECT_EQ(to_hex(cipher), "8ea2b7ca516745bfeafc49904b496089");

    uint8_t inverse[240];
    for (unsigned r = 0; r <= 14; ++r) {
        // Decryption takes the 15 round keys backwards: r = 0 copies key 14, r = 1 copies key 13
        // and transforms it. The first and last stay as they are because they border no column
        // mixing of their own.
        std::memcpy(inverse + 16 * r, schedule + 16 * (14 - r), 16);
        if (r != 0 && r != 14) {
            aes_inv_mix_columns(inverse + 16 * r);
        }
    }
    uint8_t back[16];
    aes_decrypt_block(inverse, 14, cipher, back);
    EXPECT_EQ(to_hex(back), to_hex(plain));
}

struct guarded_hash {
    padlock_hash_fn form;
    const void* source;
    void* state;
    uint32_t count;
};

int32_t run_hash(void* argument) {
    const auto* h = static_cast<const guarded_hash*>(argument);
    h->form(h->source, h->state, h->count);
    // Reached only if the hash call returns without a fault.
    return 0;
}

TEST(padlock_model, whole_message_form_faults_on_a_last_byte_in_a_reserved_page) {
    // Both pages are reserved but only the first is committed, so touching the second raises an
    // access violation.
    void* region = VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(region, nullptr);
    ASSERT_NE(VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    auto* page = static_cast<uint8_t*>(region);
    // Places the 128 bytes flush with the end of the committed page, making data[128] the first
    // byte of the reserved one.
    uint8_t* data = page + 4096 - 128;
    for (unsigned i = 0; i < 128; ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    alignas(16) uint32_t state[32] = {};
    std::memcpy(state, sha256_initial_state, sizeof sha256_initial_state);
    // 129 bytes split into two readable blocks and a one-byte tail, and reading that tail faults.
    guarded_hash h{&model_xsha256_full, data, state, 129};
    const guarded_call call{&run_hash, &h};
    EXPECT_EQ(run_guarded(&call), guarded_call_faulted);

    // The two whole blocks were hashed and written back before the fault.
    uint32_t expected[8];
    std::memcpy(expected, sha256_initial_state, sizeof expected);
    sha256_block_words(expected, data, 2);
    EXPECT_EQ(std::memcmp(state, expected, sizeof expected), 0);
    VirtualFree(region, 0, MEM_RELEASE);
}

} // namespace
} // namespace zel::crypto
