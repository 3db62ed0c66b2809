/*
 * Hashes a message with SHA-1 by collecting single bytes in the context and compressing whenever
 * 64 are held. Calls run init, update, final; final writes its padding straight into the buffer,
 * so the bit count stays that of the message.
 */
#include "framework/hashing/digests/sha1.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/digests/sha1_block.h"

namespace zel::crypto {
namespace {

// The chaining value H0 to H4 as one sequence.
constexpr uint32_t sha1::*chaining[5] = {&sha1::H0, &sha1::H1, &sha1::H2, &sha1::H3, &sha1::H4};

} // namespace

void sha1::init(sha1* ctx) {
    for (int i = 0; i < 5; ++i) {
        ctx->*chaining[i] = sha1_initial_state[i];
    }
    ctx->bit_count_low = 0;
    ctx->bit_count_high = 0;
    ctx->buffered = 0;
}

void sha1::update(sha1* ctx, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        ctx->buffer[ctx->buffered++] = p[i];
        ctx->bit_count_low += 8;
        // The count grows in steps of 8, so it lands exactly on 0 when it wraps.
        if (ctx->bit_count_low == 0) {
            ++ctx->bit_count_high;
        }
        if (ctx->buffered == 64) {
            transform(ctx);
        }
    }
}

void sha1::final(uint8_t* out, sha1* ctx) {
    const int32_t i = ctx->buffered;
    ctx->buffer[ctx->buffered++] = 0x80;
    // With more than 55 message bytes, the 0x80 byte leaves no room for the 8 count bytes. The
    // block is filled with zeros and compressed, which empties the buffer for a second one.
    if (i > 55) {
        while (ctx->buffered < 64) {
            ctx->buffer[ctx->buffered++] = 0;
        }
        transform(ctx);
    }
    while (ctx->buffered < 56) {
        ctx->buffer[ctx->buffered++] = 0;
    }
    // The high word goes first, as SHA-1 stores the count big-endian.
    const uint32_t count[2] = {ctx->bit_count_high, ctx->bit_count_low};
    for (int w = 0; w < 2; ++w) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ctx->buffer[ctx->buffered++] = (count[w] >> shift) & 0xFF;
        }
    }
    transform(ctx);
    for (int i = 0; i < 5; ++i) {
        store_be32(out + 4 * i, ctx->*chaining[i]);
    }
}

void sha1::transform(sha1* ctx) {
    uint32_t words[16];
    for (int t = 0; t < 16; ++t) {
        const uint32_t* b = ctx->buffer + 4 * t;
        words[t] = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    }
    uint32_t state[5];
    for (int i = 0; i < 5; ++i) {
        state[i] = ctx->*chaining[i];
    }
    sha1_compress(state, words);
    for (int i = 0; i < 5; ++i) {
        ctx->*chaining[i] = state[i];
    }
    ctx->buffered = 0;
}

} // namespace zel::crypto
