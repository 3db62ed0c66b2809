/*
 * Hashes a message with MD5: complete 64-byte blocks go through the compression, and up to 63
 * leftover bytes wait in the context's buffer. The fill level of that buffer is not stored but
 * derived from the message bit count, so the two have to change together. A context needs init
 * first, then its updates, then final, which pads by calling update itself.
 */
#include "framework/hashing/digests/md5.h"

#include "framework/hashing/byte_order.h"

#include <bit>
#include <cstring>

namespace zel::crypto {
namespace {

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts: four per round, repeated over the round's sixteen steps.
constexpr int rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void compress(uint32_t* state, const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = load_le32(block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // Step 16 reads word 81 & 15 = 1 and step 17 reads word 86 & 15 = 6.
            k = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) & 15;
            break;
        }
        const uint32_t next = b + std::rotl(a + f + x[k] + sine_table[i], rotations[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Copies the four separate members into an array and back, because transform works on an array.
void transform_context(md5* ctx, const void* blocks, uint32_t count) {
    uint32_t state[4] = {ctx->A, ctx->B, ctx->C, ctx->D};
    md5::transform(state, blocks, count);
    ctx->A = state[0];
    ctx->B = state[1];
    ctx->C = state[2];
    ctx->D = state[3];
}

uint32_t buffered_bytes(const md5* ctx) {
    // A low count of 600 bits is 75 bytes, so 11 are waiting. The high word can be ignored because
    // 2^32 bits is a whole number of blocks.
    return (ctx->bit_count_low >> 3) & 63;
}

} // namespace

void md5::init(md5* ctx) {
    ctx->A = md5_initial_state[0];
    ctx->B = md5_initial_state[1];
    ctx->C = md5_initial_state[2];
    ctx->D = md5_initial_state[3];
    ctx->bit_count_low = 0;
    ctx->bit_count_high = 0;
}

void md5::update(md5* ctx, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Read before the count grows, since it is derived from that count.
    const uint32_t i = buffered_bytes(ctx);
    const uint32_t added_bits = length << 3;
    ctx->bit_count_low += added_bits;
    // A sum below the amount added means the low word wrapped.
    if (ctx->bit_count_low < added_bits) {
        ++ctx->bit_count_high;
    }
    // Adds the three bits that the shift by 3 dropped: 0x20000000 bytes add 0 to the low word and
    // 1 here.
    ctx->bit_count_high += length >> 29;

    if (length < 64 - i) {
        std::memcpy(ctx->buffer + i, p, length);
        return;
    }
    uint32_t done = 0;
    if (i != 0) {
        done = 64 - i;
        std::memcpy(ctx->buffer + i, p, done);
        transform_context(ctx, ctx->buffer, 1);
    }
    const uint32_t blocks = (length - done) / 64;
    if (blocks != 0) {
        transform_context(ctx, p + done, blocks);
        done += blocks * 64;
    }
    // The 0 to 63 bytes left start the buffer afresh, its earlier content being compressed by now.
    std::memcpy(ctx->buffer, p + done, length - done);
}

void md5::final(md5* ctx, uint8_t* out) {
    // Saved before padding, because update counts the padding bytes too.
    uint8_t bits[8];
    store_le32(bits, ctx->bit_count_low);
    store_le32(bits + 4, ctx->bit_count_high);
    static constexpr uint8_t padding[64] = {0x80};
    const uint32_t i = buffered_bytes(ctx);
    // Pads to 56 bytes modulo 64, so the count completes a block: 20 buffered bytes take 36 more,
    // while 60 take 60 and spill into a second block. The longest case, 56 buffered, uses all 64
    // padding bytes.
    update(ctx, padding, i < 56 ? 56 - i : 120 - i);
    update(ctx, bits, 8);
    store_le32(out, ctx->A);
    store_le32(out + 4, ctx->B);
    store_le32(out + 8, ctx->C);
    store_le32(out + 12, ctx->D);
}

void md5::transform(uint32_t* state, const void* blocks, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(blocks);
    for (uint32_t i = 0; i < count; ++i, p += 64) {
        compress(state, p);
    }
}

} // namespace zel::crypto
