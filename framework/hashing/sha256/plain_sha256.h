// plain_sha256.h: SHA-256 (FIPS 180-4) in portable code, fed one byte at a time; 32-byte digest.
//
// For short inputs such as the random generator's 40-byte draws; no processor-specific code.
// final writes the digest and initialises the context again, ready for the next message.
//
//   zel::crypto::plain_sha256 ctx;
//   zel::crypto::plain_sha256::init(&ctx);
//   zel::crypto::plain_sha256::update(&ctx, data, length);
//   uint8_t digest[32];
//   zel::crypto::plain_sha256::final(digest, &ctx);
#pragma once
#include <cstdint>

namespace zel::crypto {

struct plain_sha256 {
    // The number of message bits so far, as one 64-bit count.
    uint32_t bit_count_low, bit_count_high;
    uint32_t H0, H1, H2, H3, H4, H5, H6, H7;
    // Words 0 to 15 collect the current block big-endian, byte by byte; transform expands the
    // rest in place. The next byte goes to word (low bit count / 32) mod 16.
    uint32_t schedule[64];

    static constexpr uint32_t digest_size = 32;

    static void init(plain_sha256* ctx);
    static void update(plain_sha256* ctx, const void* data, uint32_t length);
    // Pads, writes the digest and initialises the context again.
    static void final(uint8_t* out, plain_sha256* ctx);
    // Expands the schedule and compresses the collected block into H0 to H7.
    static void transform(plain_sha256* ctx);
};

} // namespace zel::crypto
