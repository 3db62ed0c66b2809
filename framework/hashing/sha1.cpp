/*
 * Computes SHA-1 over a byte stream: init, any number of update calls, then final. Bytes gather in
 * buffer, one per 32-bit element, and transform packs each 64 into 16 big-endian words, compresses
 * them into H0 to H4 and empties the buffer. Between calls buffered therefore stays within 0 to
 * 63.
 */
#include "framework/hashing/sha1.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha1_block.h"

namespace zel::crypto {

void sha1::init(sha1* ctx) {
    ctx->H0 = 0x67452301;
    ctx->H1 = 0xEFCDAB89;
    ctx->H2 = 0x98BADCFE;
    ctx->H3 = 0x10325476;
    ctx->H4 = 0xC3D2E1F0;
    ctx->bit_count_low = 0;
    ctx->bit_count_high = 0;
    ctx->buffered = 0;
}

void sha1::update(sha1* ctx, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        ctx->buffer[ctx->buffered++] = p[i];
        ctx->bit_count_low += 8;
        // The count grows in steps of 8, so it passes 2^32 exactly at 0, which is where the carry
        // belongs.
        if (ctx->bit_count_low == 0) {
            ++ctx->bit_count_high;
        }
        if (ctx->buffered == 64) {
            transform(ctx);
        }
    }
}

// Leaves the context finished, not reset; init must run before the next message.
void sha1::final(uint8_t* out, sha1* ctx) {
    const int32_t i = ctx->buffered;
    ctx->buffer[ctx->buffered++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes buffered, 0x80 lands at index 55
    // and the length still fits; with 56 it does not, so this block is zero-filled and a second
    // one carries the length.
    if (i > 55) {
        while (ctx->buffered < 64) {
            ctx->buffer[ctx->buffered++] = 0;
        }
        transform(ctx);
    }
    while (ctx->buffered < 56) {
        ctx->buffer[ctx->buffered++] = 0;
    }
    // Padding is written straight into the buffer, so these counts still cover the message alone.
    const uint32_t count[2] = {ctx->bit_count_high, ctx->bit_count_low};
    for (int w = 0; w < 2; ++w) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ctx->buffer[ctx->buffered++] = (count[w] >> shift) & 0xFF;
        }
    }
    transform(ctx);
    const uint32_t h[5] = {ctx->H0, ctx->H1, ctx->H2, ctx->H3, ctx->H4};
    for (int w = 0; w < 5; ++w) {
        store_be32(out + 4 * w, h[w]);
    }
}

void sha1::transform(sha1* ctx) {
    uint32_t words[16];
    for (int t = 0; t < 16; ++t) {
        const uint32_t* b = ctx->buffer + 4 * t;
        words[t] = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    }
    uint32_t state[5] = {ctx->H0, ctx->H1, ctx->H2, ctx->H3, ctx->H4};
    sha1_compress(state, words);
    ctx->H0 = state[0];
    ctx->H1 = state[1];
    ctx->H2 = state[2];
    ctx->H3 = state[3];
    ctx->H4 = state[4];
    ctx->buffered = 0;
}

} // namespace zel::crypto
