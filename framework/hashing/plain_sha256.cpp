/*
 * Computes SHA-256 in portable software, one byte at a time. Message bytes are packed straight
 * into the first 16 words of the schedule, and the running bit count doubles as the write
 * position, so there is no separate block buffer. Each time 512 bits are complete, transform folds
 * the block into H0 to H7. A context needs init before its first update; final resets it for
 * another message.
 */
#include "framework/hashing/plain_sha256.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/sha256_constants.h"

#include <bit>

namespace zel::crypto {
namespace {

void feed_byte(plain_sha256* ctx, uint8_t byte) {
    // After 5 bytes the count is 40, and 40 >> 5 selects word 1. Four shifts push out a word's old
    // contents, so the schedule needs no clearing between blocks.
    uint32_t& word = ctx->schedule[(ctx->bit_count_low >> 5) & 15];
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
    const uint32_t* h = sha256_initial_state;
    ctx->H0 = h[0];
    ctx->H1 = h[1];
    ctx->H2 = h[2];
    ctx->H3 = h[3];
    ctx->H4 = h[4];
    ctx->H5 = h[5];
    ctx->H6 = h[6];
    ctx->H7 = h[7];
}

void plain_sha256::update(plain_sha256* ctx, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        feed_byte(ctx, p[i]);
    }
}

void plain_sha256::final(uint8_t* out, plain_sha256* ctx) {
    // The length is saved first because feed_byte counts padding too. A 3-byte message takes 0x80
    // and 52 zeros to reach bit 448; a 60-byte one runs through an extra block.
    const uint32_t low = ctx->bit_count_low;
    const uint32_t high = ctx->bit_count_high;
    feed_byte(ctx, 0x80);
    while ((ctx->bit_count_low & 511) != 448) {
        feed_byte(ctx, 0);
    }
    ctx->schedule[14] = high;
    ctx->schedule[15] = low;
    transform(ctx);
    const uint32_t h[8] = {ctx->H0, ctx->H1, ctx->H2, ctx->H3, ctx->H4, ctx->H5, ctx->H6, ctx->H7};
    for (int i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, h[i]);
    }
    init(ctx);
}

void plain_sha256::transform(plain_sha256* ctx) {
    uint32_t* w = ctx->schedule;
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = ctx->H0, b = ctx->H1, c = ctx->H2, d = ctx->H3;
    uint32_t e = ctx->H4, f = ctx->H5, g = ctx->H6, h = ctx->H7;
    for (int t = 0; t < 64; ++t) {
        const uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + sha256_k[t] + w[t];
        const uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        // The shift runs from h up to a so that each variable is read before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->H0 += a;
    ctx->H1 += b;
    ctx->H2 += c;
    ctx->H3 += d;
    ctx->H4 += e;
    ctx->H5 += f;
    ctx->H6 += g;
    ctx->H7 += h;
}

} // namespace zel::crypto
