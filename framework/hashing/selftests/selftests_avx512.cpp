// selftests_avx512.cpp: self-tests of the AVX-512 subsets, each a short chain under opmasks.
#include "framework/hashing/selftests/instruction_selftests.h"
#include "framework/hashing/selftests/selftest_data.h"

#include <x86intrin.h>

// GCC 12's unmasked AVX-512 intrinsics pass an "undefined" vector as the merge source, which
// -Wuninitialized reports once they are inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace zel::crypto {

using namespace selftest_data;

ZEL_SELFTEST_TARGET("avx512f") bool selftest_avx512f() {
    const __m512i a = *vec<__m512i>(input_a);
    const __m512i b = *vec<__m512i>(input_b);
    // 0xA5C3 selects lanes 0, 1, 6, 7, 8, 10, 13 and 15 for the sum; the others keep a, which
    // tests merging as well as adding.
    const __m512i added = _mm512_mask_add_epi32(a, 0xA5C3, a, b);
    // The result is lanes 3 to 15 of b followed by lanes 0 to 2 of added.
    const __m512i aligned = _mm512_alignr_epi32(added, b, 3);
    // Only lanes 1, 3, 4, 6 and 10 to 13 are rotated; the rest pass through.
    const __m512i rotated = _mm512_mask_rol_epi32(aligned, 0x3C5A, aligned, 13);
    const __m512i mixed = _mm512_ternarylogic_epi32(rotated, a, b, 0x96);  // three-way XOR
    const uint32_t mask = _mm512_cmpeq_epi32_mask(mixed, *vec<__m512i>(expected_avx512f));
    _mm256_zeroupper();
    return mask == mask_avx512f;
}

ZEL_SELFTEST_TARGET("avx512bw") bool selftest_avx512bw() {
    const __m512i a = *vec<__m512i>(input_a);
    const __m512i b = *vec<__m512i>(input_b);
    // The low 5 bits of each word of b choose any of the 32 words of a, across lane borders,
    // whereas the byte shuffle after it stays within 128-bit lanes.
    const __m512i permuted = _mm512_permutexvar_epi16(b, a);
    const __m512i shuffled = _mm512_shuffle_epi8(permuted, a);
    // One mask bit per byte: the lowest mask byte, 0x78, adds b to bytes 3 to 6 and leaves bytes 0
    // to 2 and 7 as shuffled.
    const __m512i added = _mm512_mask_add_epi8(shuffled, 0x0F1E2D3C4B5A6978ULL, shuffled, b);
    // Comparing words gives 32 mask bits, which fit the uint32_t; a byte comparison would give 64.
    const uint32_t mask = _mm512_cmpeq_epi16_mask(added, *vec<__m512i>(expected_avx512bw));
    _mm256_zeroupper();
    return mask == mask_avx512bw;
}

ZEL_SELFTEST_TARGET("avx512dq") bool selftest_avx512dq() {
    const __m512i product = _mm512_mullo_epi64(*vec<__m512i>(input_a), *vec<__m512i>(input_b));
    const __mmask8 equal = _mm512_cmpeq_epi64_mask(product, *vec<__m512i>(expected_avx512dq));
    // Sets each bit where equal agrees with 0xDE, so the mask instruction is tested too: an equal
    // of 0xFF would give 0xDE, and 0xDE would give 0xFF.
    const uint32_t mask = _kxnor_mask8(equal, 0xDE);
    _mm256_zeroupper();
    return mask == mask_avx512dq;
}

ZEL_SELFTEST_TARGET("avx512vl") bool selftest_avx512vl() {
    const __m128i a = *vec<__m128i>(input_a);
    const __m128i b = *vec<__m128i>(input_b);
    // 0xB keeps the sums in lanes 0, 1 and 3 and zeroes lane 2.
    const __m128i added = _mm_maskz_add_epi32(0xB, a, b);
    const __m128i rotated = _mm_ror_epi32(added, 9);
    // Table 0xE8 sets a bit where at least two of the three inputs have it set.
    const __m128i majority = _mm_ternarylogic_epi32(rotated, a, b, 0xE8);
    const uint32_t mask = _mm_cmpeq_epi32_mask(majority, *vec<__m128i>(expected_avx512vl));
    _mm256_zeroupper();
    return mask == mask_avx512vl;
}

ZEL_SELFTEST_TARGET("avx512cd") bool selftest_avx512cd() {
    // Only the values 0 to 7 remain in 16 lanes, so at least eight lanes repeat an earlier one and
    // the conflict detection has something to find.
    const __m512i values = _mm512_and_si512(*vec<__m512i>(input_a), _mm512_set1_epi32(7));
    const __m512i conflicts = _mm512_conflict_epi32(values);
    // A lane with no earlier equal has conflicts 0 and gives 32 + 0 = 32; one that equals only
    // lane 2 has conflicts 4 and gives 29 + 4 = 33.
    const __m512i result = _mm512_add_epi32(_mm512_lzcnt_epi32(conflicts), conflicts);
    const uint32_t mask = _mm512_cmpeq_epi32_mask(result, *vec<__m512i>(expected_avx512cd));
    _mm256_zeroupper();
    return mask == mask_avx512cd;
}

ZEL_SELFTEST_TARGET("avx512vbmi") bool selftest_avx512vbmi() {
    const __m512i a = *vec<__m512i>(input_a);
    const __m512i b = *vec<__m512i>(input_b);
    const __m512i permuted = _mm512_permutexvar_epi8(b, a);
    // Here a is the index: the low 6 bits of each byte give the position, and bit 6 chooses
    // between permuted (0) and b (1).
    const __m512i result = _mm512_permutex2var_epi8(permuted, a, b);
    const uint32_t mask = _mm512_cmpeq_epi32_mask(result, *vec<__m512i>(expected_avx512vbmi));
    _mm256_zeroupper();
    return mask == mask_avx512vbmi;
}

} // namespace zel::crypto
