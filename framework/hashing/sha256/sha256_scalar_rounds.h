// sha256_scalar_rounds.h: the 64 SHA-256 rounds in general registers.
//
// Shared by the block functions that keep the working variables in integer registers and by
// plain_sha256. Each
// supplies a rotation policy, so one round function yields ROR, SHRD or RORX code without
// pulling any other instruction set in:
//
//   struct ror_rotations : plain_choose {
//       template <unsigned n> static uint32_t rotr(uint32_t x);
//   };
//   sha256_compress<ror_rotations>(state, wk);   // wk[t] = W[t] + K[t]
//
// Everything here is always inlined, so the code is generated under the caller's target.
#pragma once
#include <cstdint>

namespace zel::crypto::sha256_detail {

// Ch(e, f, g) without ANDN.
struct plain_choose {
    [[gnu::always_inline]] static uint32_t choose(uint32_t e, uint32_t f, uint32_t g) {
        return g ^ (e & (f ^ g));
    }
};

// Rotations as the compiler writes them (ROR).
struct ror_rotations : plain_choose {
    template <unsigned n>
    [[gnu::always_inline]] static uint32_t rotr(uint32_t x) {
        return (x >> n) | (x << (32 - n));
    }
};

template <class R>
[[gnu::always_inline]] inline uint32_t big_sigma0(uint32_t x) {
    return R::template rotr<2>(x) ^ R::template rotr<13>(x) ^ R::template rotr<22>(x);
}

template <class R>
[[gnu::always_inline]] inline uint32_t big_sigma1(uint32_t x) {
    return R::template rotr<6>(x) ^ R::template rotr<11>(x) ^ R::template rotr<25>(x);
}

template <class R>
[[gnu::always_inline]] inline uint32_t small_sigma0(uint32_t x) {
    return R::template rotr<7>(x) ^ R::template rotr<18>(x) ^ (x >> 3);
}

template <class R>
[[gnu::always_inline]] inline uint32_t small_sigma1(uint32_t x) {
    return R::template rotr<17>(x) ^ R::template rotr<19>(x) ^ (x >> 10);
}

// One round. The caller rotates the roles of the eight variables instead of moving them:
// h becomes the new a and d the new e.
template <class R>
[[gnu::always_inline]] inline void sha256_round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e,
                                                uint32_t f, uint32_t g, uint32_t& h, uint32_t wk) {
    h += big_sigma1<R>(e) + R::choose(e, f, g) + wk;
    d += h;
    h += big_sigma0<R>(a) + ((a & b) | (c & (a | b)));
}

// The 64 rounds over wk[t] = W[t] + K[t], added into state.
template <class R>
[[gnu::always_inline]] inline void sha256_compress(uint32_t state[8], const uint32_t wk[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t += 8) {
        sha256_round<R>(a, b, c, d, e, f, g, h, wk[t]);
        sha256_round<R>(h, a, b, c, d, e, f, g, wk[t + 1]);
        sha256_round<R>(g, h, a, b, c, d, e, f, wk[t + 2]);
        sha256_round<R>(f, g, h, a, b, c, d, e, wk[t + 3]);
        sha256_round<R>(e, f, g, h, a, b, c, d, wk[t + 4]);
        sha256_round<R>(d, e, f, g, h, a, b, c, wk[t + 5]);
        sha256_round<R>(c, d, e, f, g, h, a, b, wk[t + 6]);
        sha256_round<R>(b, c, d, e, f, g, h, a, wk[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace zel::crypto::sha256_detail
