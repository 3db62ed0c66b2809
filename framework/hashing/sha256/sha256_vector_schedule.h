// sha256_vector_schedule.h: SHA-256 blocks with the message schedule in XMM registers.
//
// The schedule is computed four words at a time (PSHUFB byte swap, PALIGNR windows, shifts)
// and the rounds run in general registers with the caller's rotation policy
// (sha256_scalar_rounds.h). The code is written against SSSE3 and always inlined: inside a
// target("ssse3") function it is legacy-encoded, inside a target("avx") function the compiler
// emits the same operations VEX-encoded.
//
//   __attribute__((target("avx"))) void sha256_block_avx(sha256_context* ctx, const void* data, uint32_t n) {
//       sha256_detail::sha256_blocks_vector_schedule<shrd_rotations>(ctx->state, data, n);
//   }
#pragma once
#include "framework/hashing/sha256/sha256_constants.h"
#include "framework/hashing/sha256/sha256_scalar_rounds.h"

#include <cstdint>

#include <immintrin.h>

namespace zel::crypto::sha256_detail {

template <int n>
[[gnu::always_inline, gnu::target("ssse3")]] inline __m128i rotr_x4(__m128i x) {
    return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}

[[gnu::always_inline, gnu::target("ssse3")]] inline __m128i small_sigma0_x4(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr_x4<7>(x), rotr_x4<18>(x)), _mm_srli_epi32(x, 3));
}

[[gnu::always_inline, gnu::target("ssse3")]] inline __m128i small_sigma1_x4(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr_x4<17>(x), rotr_x4<19>(x)), _mm_srli_epi32(x, 10));
}

// W[t..t+3] from W[t-16..t-1] held as four groups of four. The last two words of the new group
// depend on its first two, so sigma1 is applied in two halves; the unused lanes are zero, and
// sigma1(0) is 0.
[[gnu::always_inline, gnu::target("ssse3")]] inline __m128i next_schedule_group(__m128i w0, __m128i w1, __m128i w2,
                                                                               __m128i w3) {
    __m128i x = _mm_add_epi32(w0, small_sigma0_x4(_mm_alignr_epi8(w1, w0, 4)));
    x = _mm_add_epi32(x, _mm_alignr_epi8(w3, w2, 4));
    x = _mm_add_epi32(x, small_sigma1_x4(_mm_srli_si128(w3, 8)));
    return _mm_add_epi32(x, small_sigma1_x4(_mm_slli_si128(x, 8)));
}

template <class R>
[[gnu::always_inline, gnu::target("ssse3")]] inline void sha256_blocks_vector_schedule(uint32_t state[8],
                                                                                      const void* data,
                                                                                      uint32_t count) {
    const __m128i byte_swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const auto* block = static_cast<const uint8_t*>(data);
    alignas(16) uint32_t wk[64];
    for (; count != 0; --count, block += 64) {
        __m128i w[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byte_swap);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i >= 4) {
                w[i & 3] = next_schedule_group(w[i & 3], w[(i + 1) & 3], w[(i + 2) & 3], w[(i + 3) & 3]);
            }
            const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + 4 * i));
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * i), _mm_add_epi32(w[i & 3], k));
        }
        sha256_compress<R>(state, wk);
    }
}

} // namespace zel::crypto::sha256_detail
