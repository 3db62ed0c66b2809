// portable_sha.h: plain SHA-1, SHA-256 and SHA-512 compressions for tests.
//
// Straight from FIPS 180-4, a reference independent of the library's block functions, with
// the chaining value as native-order words, the way the PadLock unit keeps it in memory.
// Tests use them to model the unit and to finish in software what an engine left over.
//
//   uint32_t h[8];   // from zel::crypto::sha256_initial_state
//   zel::crypto::test_support::sha256_reference_block(h, block);
//   zel::crypto::test_support::sha256_reference_finish(h, tail, tail_size, total_size, digest);
#pragma once
#include "framework/hashing/sha256_constants.h"

#include <cstddef>
#include <cstdint>

namespace zel::crypto::test_support {

inline constexpr uint32_t sha1_initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

void sha1_reference_block(uint32_t state[5], const uint8_t block[64]);
void sha256_reference_block(uint32_t state[8], const uint8_t block[64]);
void sha512_reference_block(uint64_t state[8], const uint8_t block[128]);

// Appends the padding of a message of total_size bytes whose last tail_size (< 64) bytes are
// at tail, compresses with the given function and writes the big-endian digest (word_count
// words) to digest.
void sha_reference_finish(void (*compress)(uint32_t*, const uint8_t*), uint32_t* state, unsigned word_count,
                          const uint8_t* tail, size_t tail_size, uint64_t total_size, uint8_t* digest);

inline void sha256_reference_finish(uint32_t state[8], const uint8_t* tail, size_t tail_size,
                                    uint64_t total_size, uint8_t digest[32]) {
    sha_reference_finish(&sha256_reference_block, state, 8, tail, tail_size, total_size, digest);
}

} // namespace zel::crypto::test_support
