// portable_aes.cpp: byte-oriented AES rounds (FIPS-197 5.1 and 5.3.5).
#include "framework/hashing/tests/portable_aes.h"

#include <cstring>

namespace zel::crypto::test_support {

namespace {

// Multiplies by x in GF(2^8). The cast drops the bit shifted out of the byte, and 0x1B folds it
// back in when bit 7 was set: 0x57 gives 0xAE, 0x80 gives 0x1B.
uint8_t xtime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1B : 0));
}

// Adds up the doublings of a picked by the set bits of b, where addition is xor: gmul(0x57, 3) is
// 0x57 ^ 0xAE = 0xF9. A zero b skips the loop and gives 0.
uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b != 0; b >>= 1, a = xtime(a)) {
        if ((b & 1) != 0) {
            r ^= a;
        }
    }
    return r;
}

struct sboxes {
    uint8_t forward[256];
    uint8_t inverse[256];
};

// The S-box from its definition: multiplicative inverse in GF(2^8), then the affine map.
sboxes make_sboxes() {
    sboxes s{};
    for (unsigned x = 0; x < 256; ++x) {
        // Zero has no inverse: the search below ends at once for x = 0 and inv stays 0, so
        // forward[0] becomes 0x63.
        uint8_t inv = 0;
        for (unsigned y = 1; y < 256 && x != 0; ++y) {
            if (gmul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                inv = static_cast<uint8_t>(y);
                break;
            }
        }
        uint8_t v = inv;
        // Xors in inv rotated left by 1 to 4 bits. For x = 1, inv is 1, v becomes 0x1F, and the
        // final xor gives 0x7C.
        for (unsigned shift = 1; shift <= 4; ++shift) {
            v ^= static_cast<uint8_t>((inv << shift) | (inv >> (8 - shift)));
        }
        v ^= 0x63;
        s.forward[x] = v;
        s.inverse[v] = static_cast<uint8_t>(x);
    }
    return s;
}

// The tables are built on first use and kept, since make_sboxes searches for each inverse by
// trial. The static lifetime also keeps the pointers in cipher_direction valid.
const sboxes& boxes() {
    static const sboxes s = make_sboxes();
    return s;
}

void add_round_key(uint8_t s[16], const uint8_t* key) {
    for (unsigned i = 0; i < 16; ++i) {
        s[i] ^= key[i];
    }
}

void substitute(uint8_t s[16], const uint8_t table[256]) {
    for (unsigned i = 0; i < 16; ++i) {
        s[i] = table[s[i]];
    }
}

// Byte 4c + r is row r of column c; row r rotates left (direction 1) or right (3) by r columns.
void shift_rows(uint8_t s[16], unsigned direction) {
    // A copy is needed because a rotated row still reads bytes that writing in place would have
    // replaced. For byte 1, direction 1 reads s[5] and direction 3 reads s[13].
    uint8_t t[16];
    for (unsigned c = 0; c < 4; ++c) {
        for (unsigned r = 0; r < 4; ++r) {
            t[4 * c + r] = s[4 * ((c + direction * r) % 4) + r];
        }
    }
    std::memcpy(s, t, sizeof t);
}

void mix(uint8_t s[16], const uint8_t coeffs[4]) {
    for (unsigned c = 0; c < 4; ++c) {
        uint8_t col[4];
        std::memcpy(col, s + 4 * c, 4);
        for (unsigned r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (unsigned j = 0; j < 4; ++j) {
                // coeffs is row 0 of the matrix, and row r is that row rotated right by r. Forward
                // row 1 is therefore 1, 2, 3, 1. Adding 4 keeps the unsigned index from wrapping
                // below zero.
                v ^= gmul(col[j], coeffs[(j + 4 - r) % 4]);
            }
            s[4 * c + r] = v;
        }
    }
}

constexpr uint8_t mix_forward[4] = {2, 3, 1, 1};
constexpr uint8_t mix_inverse[4] = {14, 11, 13, 9};

// What sets the cipher and the equivalent inverse cipher apart: the S-box, the direction of
// ShiftRows and the MixColumns coefficients.
struct cipher_direction {
    const uint8_t* sbox;
    unsigned shift;
    const uint8_t* mix_coefficients;
};

// Reads 16 * (rounds + 1) bytes of schedule, 240 for 14 rounds. The work is done in s, so in and
// out may be the same buffer.
void run_rounds(const cipher_direction& direction, const uint8_t* schedule, unsigned rounds, const uint8_t in[16],
                uint8_t out[16]) {
    uint8_t s[16];
    std::memcpy(s, in, sizeof s);
    add_round_key(s, schedule);
    for (unsigned r = 1; r <= rounds; ++r) {
        substitute(s, direction.sbox);
        shift_rows(s, direction.shift);
        if (r != rounds) {
            mix(s, direction.mix_coefficients);
        }
        add_round_key(s, schedule + 16 * r);
    }
    std::memcpy(out, s, sizeof s);
}

} // namespace

void aes_encrypt_block(const uint8_t* schedule, unsigned rounds, const uint8_t in[16], uint8_t out[16]) {
    run_rounds({boxes().forward, 1, mix_forward}, schedule, rounds, in, out);
}

void aes_decrypt_block(const uint8_t* schedule, unsigned rounds, const uint8_t in[16], uint8_t out[16]) {
    run_rounds({boxes().inverse, 3, mix_inverse}, schedule, rounds, in, out);
}

void aes_inv_mix_columns(uint8_t block[16]) {
    mix(block, mix_inverse);
}

} // namespace zel::crypto::test_support
