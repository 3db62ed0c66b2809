// sha1.h: SHA-1 (FIPS 180-4) for short inputs, fed one byte at a time; 20-byte digest.
//
// A plain record owned by the caller. final leaves a finished state behind: initialise again
// before hashing another message.
//
//   zel::crypto::sha1 ctx;
//   zel::crypto::sha1::init(&ctx);
//   zel::crypto::sha1::update(&ctx, body, body_length);
//   uint8_t digest[20];
//   zel::crypto::sha1::final(digest, &ctx);
#pragma once
#include <cstdint>

namespace zel::crypto {

struct sha1 {
    uint32_t H0, H1, H2, H3, H4;
    // The number of message bits so far, as one 64-bit count.
    uint32_t bit_count_low, bit_count_high;
    // One message byte (0 to 255) per slot.
    uint32_t buffer[64];
    // Bytes held in buffer, 0 to 63 between calls.
    int32_t buffered;

    static constexpr uint32_t digest_size = 20;

    static void init(sha1* ctx);
    static void update(sha1* ctx, const void* data, uint32_t length);
    // Pads, writes the digest and leaves the context finished (not reset).
    static void final(uint8_t* out, sha1* ctx);
    // Compresses the 64 buffered bytes and empties the buffer.
    static void transform(sha1* ctx);
};

} // namespace zel::crypto
