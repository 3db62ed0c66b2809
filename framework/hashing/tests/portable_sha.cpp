// portable_sha.cpp: FIPS 180-4 compressions, plain C++.
#include "framework/hashing/tests/portable_sha.h"

#include <cstring>

namespace zel::crypto::test_support {

namespace {

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
uint32_t rotr32(uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

uint64_t rotr64(uint64_t x, unsigned n) {
    return (x >> n) | (x << (64 - n));
}

// Builds the value from single bytes, so the result does not depend on the host's byte order: 01
// 02 03 04 gives 0x01020304.
uint32_t load_be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint64_t load_be64(const uint8_t* p) {
    return uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

// One constant per round, added in sha512_reference_block at the index of the round, so the order
// matters.
constexpr uint64_t k512[80] = {
    0x428A2F98D728AE22, 0x7137449123EF65CD, 0xB5C0FBCFEC4D3B2F, 0xE9B5DBA58189DBBC, 0x3956C25BF348B538,
    0x59F111F1B605D019, 0x923F82A4AF194F9B, 0xAB1C5ED5DA6D8118, 0xD807AA98A3030242, 0x12835B0145706FBE,
    0x243185BE4EE4B28C, 0x550C7DC3D5FFB4E2, 0x72BE5D74F27B896F, 0x80DEB1FE3B1696B1, 0x9BDC06A725C71235,
    0xC19BF174CF692694, 0xE49B69C19EF14AD2, 0xEFBE4786384F25E3, 0x0FC19DC68B8CD5B5, 0x240CA1CC77AC9C65,
    0x2DE92C6F592B0275, 0x4A7484AA6EA6E483, 0x5CB0A9DCBD41FBD4, 0x76F988DA831153B5, 0x983E5152EE66DFAB,
    0xA831C66D2DB43210, 0xB00327C898FB213F, 0xBF597FC7BEEF0EE4, 0xC6E00BF33DA88FC2, 0xD5A79147930AA725,
    0x06CA6351E003826F, 0x142929670A0E6E70, 0x27B70A8546D22FFC, 0x2E1B21385C26C926, 0x4D2C6DFC5AC42AED,
    0x53380D139D95B3DF, 0x650A73548BAF63DE, 0x766A0ABB3C77B2A8, 0x81C2C92E47EDAEE6, 0x92722C851482353B,
    0xA2BFE8A14CF10364, 0xA81A664BBC423001, 0xC24B8B70D0F89791, 0xC76C51A30654BE30, 0xD192E819D6EF5218,
    0xD69906245565A910, 0xF40E35855771202A, 0x106AA07032BBD1B8, 0x19A4C116B8D2D0C8, 0x1E376C085141AB53,
    0x2748774CDF8EEB99, 0x34B0BCB5E19B48A8, 0x391C0CB3C5C95A63, 0x4ED8AA4AE3418ACB, 0x5B9CCA4F7763E373,
    0x682E6FF3D6B2B8A3, 0x748F82EE5DEFB2FC, 0x78A5636F43172F60, 0x84C87814A1F0AB72, 0x8CC702081A6439EC,
    0x90BEFFFA23631E28, 0xA4506CEBDE82BDE9, 0xBEF9A3F7B2C67915, 0xC67178F2E372532B, 0xCA273ECEEA26619C,
    0xD186B8C721C0C207, 0xEADA7DD6CDE0EB1E, 0xF57D4F7FEE6ED178, 0x06F067AA72176FBA, 0x0A637DC5A2C898A6,
    0x113F9804BEF90DAE, 0x1B710B35131C471B, 0x28DB77F523047D84, 0x32CAAB7B40C72493, 0x3C9EBE0A15C9BEBC,
    0x431D67C49C100D4C, 0x4CC5D4BECB3E42B6, 0x597F299CFC657E2A, 0x5FCB6FAB3AD6FAEC, 0x6C44198C4A475817,
};

} // namespace

// Expands the block to 80 schedule words, runs 80 rounds on a copy of the chaining value and adds
// the result back. It does no padding; that is left to sha_reference_finish.
void sha1_reference_block(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (unsigned i = 0; i < 16; ++i) {
        w[i] = load_be32(block + 4 * i);
    }
    for (unsigned i = 16; i < 80; ++i) {
        // Rotating right by 31 is rotating left by 1, which lets one helper serve both directions.
        w[i] = rotr32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 31);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (unsigned i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        } else if (i < 60) {
            // Majority: each bit of f takes the value held by at least two of b, c and d.
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6;
        }
        const uint32_t t = rotr32(a, 27) + f + e + k + w[i];
        // The order matters: going from e up to a, each variable takes its neighbour's old value
        // before that neighbour is overwritten. t was computed first because it needs the old a
        // and e.
        e = d, d = c, c = rotr32(b, 2), b = a, a = t;
    }
    // Adding the old chaining value, modulo 2^32, makes state ready for the next block of the same
    // message.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

void sha256_reference_block(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    for (unsigned i = 0; i < 16; ++i) {
        w[i] = load_be32(block + 4 * i);
    }
    for (unsigned i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Unsigned arithmetic wraps modulo 2^32, as the algorithm requires.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // v[0] to v[7] are the working variables a to h; state keeps the old chaining value until the
    // final addition.
    uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (unsigned i = 0; i < 64; ++i) {
        const uint32_t t1 = v[7] + (rotr32(v[4], 6) ^ rotr32(v[4], 11) ^ rotr32(v[4], 25)) +
                            ((v[4] & v[5]) ^ (~v[4] & v[6])) + sha256_k[i] + w[i];
        const uint32_t t2 = (rotr32(v[0], 2) ^ rotr32(v[0], 13) ^ rotr32(v[0], 22)) +
                            ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        // Moves a..g into b..h. The ranges overlap, so memcpy would not do. The old h is lost
        // here, which is why t1 and t2 are computed before the move.
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        // After the move v[4] holds the old d, so this makes the new e = d + t1.
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (unsigned i = 0; i < 8; ++i) {
        state[i] += v[i];
    }
}

// Same structure as sha256_reference_block, but with 64-bit words, 128-byte blocks, 80 rounds and
// different rotation and shift amounts.
void sha512_reference_block(uint64_t state[8], const uint8_t block[128]) {
    uint64_t w[80];
    for (unsigned i = 0; i < 16; ++i) {
        w[i] = load_be64(block + 8 * i);
    }
    for (unsigned i = 16; i < 80; ++i) {
        const uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t v[8];
    std::memcpy(v, state, sizeof v);
    for (unsigned i = 0; i < 80; ++i) {
        const uint64_t t1 = v[7] + (rotr64(v[4], 14) ^ rotr64(v[4], 18) ^ rotr64(v[4], 41)) +
                            ((v[4] & v[5]) ^ (~v[4] & v[6])) + k512[i] + w[i];
        const uint64_t t2 = (rotr64(v[0], 28) ^ rotr64(v[0], 34) ^ rotr64(v[0], 39)) +
                            ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        // As in SHA-256, t1 and t2 must be taken before this overlapping move, and v[4] is the old
        // d after it.
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (unsigned i = 0; i < 8; ++i) {
        state[i] += v[i];
    }
}

// Works on 64-byte blocks and 32-bit words, so it fits SHA-1 with word_count 5 and SHA-256 with 8,
// but not SHA-512. state must already include every full block before the tail; it is changed in
// place, and digest receives 4 * word_count bytes.
void sha_reference_finish(void (*compress)(uint32_t*, const uint8_t*), uint32_t* state, unsigned word_count,
                          const uint8_t* tail, size_t tail_size, uint64_t total_size, uint8_t* digest) {
    // The zero fill supplies the padding between the 0x80 marker and the length.
    uint8_t last[128] = {};
    std::memcpy(last, tail, tail_size);
    last[tail_size] = 0x80;
    // The marker and the 8-byte length need 9 bytes after the tail. A tail of 55 just fills one
    // block (55 + 9 = 64), while 56 needs a second one.
    const size_t padded = tail_size < 56 ? 64 : 128;
    // The length covers the whole message, not just the tail, and is counted in bits.
    const uint64_t bits = total_size * 8;
    for (unsigned i = 0; i < 8; ++i) {
        // Writes the length big-endian, lowest byte last: a 3-byte message has 24 bits, so
        // last[63] is 0x18.
        last[padded - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    for (size_t offset = 0; offset < padded; offset += 64) {
        compress(state, last + offset);
    }
    for (unsigned i = 0; i < word_count; ++i) {
        for (unsigned j = 0; j < 4; ++j) {
            // Takes the highest byte first, so a state word 0x01020304 is written as 01 02 03 04
            // on any host.
            digest[4 * i + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
        }
    }
}

} // namespace zel::crypto::test_support
