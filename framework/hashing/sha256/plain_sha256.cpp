/*
 * Computes SHA-256 without a separate byte buffer: feed_byte shifts each byte into the schedule
 * word chosen by the running bit count and calls transform whenever 512 bits are complete. Message
 * bytes and padding take the same path, and final leaves the context ready for reuse.
 */
#include "framework/hashing/sha256/plain_sha256.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/sha256/sha256_scalar_rounds.h"

namespace zel::crypto {
namespace {

// The chaining value H0 to H7 as one sequence.
constexpr uint32_t plain_sha256::*chaining[8] = {
    &plain_sha256::H0, &plain_sha256::H1, &plain_sha256::H2, &plain_sha256::H3,
    &plain_sha256::H4, &plain_sha256::H5, &plain_sha256::H6, &plain_sha256::H7,
};

void feed_byte(plain_sha256* ctx, uint8_t byte) {
    uint32_t& word = ctx->schedule[(ctx->bit_count_low >> 5) & 15];
    // Four shifts push out whatever the word held before, so words left from the previous block
    // need no clearing. The sixth byte arrives at bit count 40 and goes to word 40 / 32 = 1.
    word = word << 8 | byte;
    ctx->bit_count_low += 8;
    if (ctx->bit_count_low == 0) {
        ++ctx->bit_count_high;
    }
    if ((ctx->bit_count_low & 511) == 0) {
        plain_sha256::transform(ctx);
    }
}

} // namespace

void plain_sha256::init(plain_sha256* ctx) {
    ctx->bit_count_low = 0;
    ctx->bit_count_high = 0;
    for (uint32_t& word : ctx->schedule) {
        word = 0;
    }
    for (int i = 0; i < 8; ++i) {
        ctx->*chaining[i] = sha256_initial_state[i];
    }
}

void plain_sha256::update(plain_sha256* ctx, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        feed_byte(ctx, p[i]);
    }
}

void plain_sha256::final(uint8_t* out, plain_sha256* ctx) {
    // Saved before padding, because feed_byte counts the padding bits too.
    const uint32_t low = ctx->bit_count_low;
    const uint32_t high = ctx->bit_count_high;
    feed_byte(ctx, 0x80);
    // Stops at byte 56 of a block. A 40-byte message gets 0x80 and 15 zeros; a 60-byte one fills
    // its block, which feed_byte compresses, and continues into the next.
    while ((ctx->bit_count_low & 511) != 448) {
        feed_byte(ctx, 0);
    }
    // The length is stored as whole words, bypassing feed_byte, so transform must be called
    // explicitly.
    ctx->schedule[14] = high;
    ctx->schedule[15] = low;
    transform(ctx);
    for (int i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, ctx->*chaining[i]);
    }
    // Must follow the digest output, since it overwrites H0 to H7.
    init(ctx);
}

void plain_sha256::transform(plain_sha256* ctx) {
    using namespace sha256_detail;
    uint32_t* w = ctx->schedule;
    uint32_t wk[64];
    for (int t = 0; t < 64; ++t) {
        if (t >= 16) {
            w[t] = small_sigma1<ror_rotations>(w[t - 2]) + w[t - 7] + small_sigma0<ror_rotations>(w[t - 15]) + w[t - 16];
        }
        // The round constant is added here because sha256_compress takes the finished sums.
        wk[t] = w[t] + sha256_k[t];
    }
    uint32_t state[8];
    for (int i = 0; i < 8; ++i) {
        state[i] = ctx->*chaining[i];
    }
    sha256_compress<ror_rotations>(state, wk);
    for (int i = 0; i < 8; ++i) {
        ctx->*chaining[i] = state[i];
    }
}

} // namespace zel::crypto
