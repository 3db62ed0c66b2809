// sha512_block.h: the SHA-512 compression function (FIPS 180-4) over whole 128-byte blocks.
//
//   uint64_t h[8] = { /* SHA-512 initial hash values */ };
//   zel::crypto::sha512_block(h, blocks, block_count);   // h updated in place
#pragma once
#include <cstdint>

namespace zel::crypto {

// Compresses count consecutive 128-byte blocks into the eight chaining values.
void sha512_block(uint64_t* state, const void* blocks, uint32_t count);

} // namespace zel::crypto
