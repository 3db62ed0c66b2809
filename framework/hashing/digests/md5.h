// md5.h: MD5 (RFC 1321), 16-byte digest, with its multi-block compression function.
//
// A plain record owned by the caller; final leaves a finished state behind. update hands
// whole 64-byte blocks of the input straight to transform without copying them.
//
//   zel::crypto::md5 ctx;
//   zel::crypto::md5::init(&ctx);
//   zel::crypto::md5::update(&ctx, data, length);
//   uint8_t digest[16];
//   zel::crypto::md5::final(&ctx, digest);
#pragma once
#include <cstdint>

namespace zel::crypto {

// A to D before the first block (RFC 1321 section 3.3).
inline constexpr uint32_t md5_initial_state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

struct md5 {
    uint32_t A, B, C, D;
    // The number of message bits so far; the buffered byte count is (low / 8) mod 64.
    uint32_t bit_count_low, bit_count_high;
    uint8_t buffer[64];

    static constexpr uint32_t digest_size = 16;

    static void init(md5* ctx);
    static void update(md5* ctx, const void* data, uint32_t length);
    // Pads, writes the digest and leaves the context finished (not reset).
    static void final(md5* ctx, uint8_t* out);
    // The RFC 1321 compression over count consecutive 64-byte blocks; state holds A to D.
    static void transform(uint32_t* state, const void* blocks, uint32_t count);
};

} // namespace zel::crypto
