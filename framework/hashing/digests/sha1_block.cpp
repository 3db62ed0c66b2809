/*
 * Compresses 64-byte blocks into the five SHA-1 chaining values. The block loop converts bytes to
 * big-endian words and passes them on to the single-block step, which callers holding words
 * already can use directly.
 */
#include "framework/hashing/digests/sha1_block.h"

#include "framework/hashing/byte_order.h"

#include <bit>

namespace zel::crypto {

void sha1_compress(uint32_t* state, const uint32_t* words) {
    // The schedule runs in a 16-word ring: word t lives in w[t mod 16].
    uint32_t w[16];
    // Works on a copy, because the ring is overwritten from step 16 on.
    for (int t = 0; t < 16; ++t) {
        w[t] = words[t];
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        if (t >= 16) {
            // Word t - 16 shares slot t & 15 and is read before being replaced: step 16 combines
            // slots 13, 8, 2 and 0, then writes slot 0.
            w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        }
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t next = std::rotl(a, 5) + f + e + k + w[t & 15];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void sha1_block(uint32_t* state, const void* blocks, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(blocks);
    for (uint32_t i = 0; i < count; ++i, p += 64) {
        uint32_t words[16];
        for (int t = 0; t < 16; ++t) {
            words[t] = load_be32(p + 4 * t);
        }
        sha1_compress(state, words);
    }
}

} // namespace zel::crypto
