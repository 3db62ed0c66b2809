// sha1_block.h: the SHA-1 compression function (FIPS 180-4) over whole 64-byte blocks.
//
//   uint32_t h[5];
//   std::memcpy(h, zel::crypto::sha1_initial_state, sizeof h);
//   zel::crypto::sha1_block(h, blocks, block_count);   // h updated in place
#pragma once
#include <cstdint>

namespace zel::crypto {

// H0 to H4 before the first block.
inline constexpr uint32_t sha1_initial_state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Compresses count consecutive 64-byte blocks into the five chaining values.
void sha1_block(uint32_t* state, const void* blocks, uint32_t count);

// One compression step over a block already read as sixteen big-endian words.
void sha1_compress(uint32_t* state, const uint32_t* words);

} // namespace zel::crypto
