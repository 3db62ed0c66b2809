// sha512_block.h: the SHA-512 compression function (FIPS 180-4) over whole 128-byte blocks.
//
//   uint64_t h[8];
//   std::memcpy(h, zel::crypto::sha512_initial_state, sizeof h);
//   zel::crypto::sha512_block(h, blocks, block_count);   // h updated in place
#pragma once
#include <cstdint>

namespace zel::crypto {

// The first 64 bits of the fractional parts of the square roots of the first 8 primes.
inline constexpr uint64_t sha512_initial_state[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// Compresses count consecutive 128-byte blocks into the eight chaining values.
void sha512_block(uint64_t* state, const void* blocks, uint32_t count);

} // namespace zel::crypto
