// selftests_avx.cpp: self-tests of the VEX- and XOP-encoded vector groups (AVX, XOP, AVX2).
#include "framework/hashing/selftests/instruction_selftests.h"
#include "framework/hashing/selftests/selftest_data.h"

#include <x86intrin.h>

namespace zel::crypto {

using namespace selftest_data;

ZEL_SELFTEST_TARGET("avx") bool selftest_avx() {
    const __m128i b = *vec<__m128i>(input_b);
    const __m128i x = _mm_xor_si128(*vec<__m128i>(input_a), b);
    const __m128i sum = _mm_add_epi32(x, b);
    // Takes bytes 7 to 15 of x followed by bytes 0 to 6 of sum, so both earlier results reach the
    // comparison.
    const __m128i aligned = _mm_alignr_epi8(sum, x, 7);
    const __m128i equal = _mm_cmpeq_epi8(aligned, *vec<__m128i>(expected_avx));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_avx;
}

ZEL_SELFTEST_TARGET("xop") bool selftest_xop() {
    const __m128i a = *vec<__m128i>(input_a);
    const __m128i b = *vec<__m128i>(input_b);
    // Each byte of a is rotated by the count in the matching byte of b, then each 32-bit lane is
    // rotated left by 7.
    const __m128i rotated = _mm_roti_epi32(_mm_rot_epi8(a, b), 7);
    // Selectors 0-31 only: plain bytes of rotated:b, no per-byte operation.
    const __m128i selector = _mm_and_si128(a, _mm_set1_epi8(0x1F));
    // Selectors 0 to 15 pick from rotated and 16 to 31 from b.
    const __m128i permuted = _mm_perm_epi8(rotated, b, selector);
    const __m128i equal = _mm_comeq_epi8(permuted, *vec<__m128i>(expected_xop));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_xop;
}

ZEL_SELFTEST_TARGET("avx2") bool selftest_avx2() {
    const __m256i a = *vec<__m256i>(input_a);
    const __m256i b = *vec<__m256i>(input_b);
    // Control 0x12 puts the low half of b in the low lane and the high half of a in the high lane.
    const __m256i permuted = _mm256_permute2x128_si256(a, b, 0x12);
    const __m256i x = _mm256_xor_si256(_mm256_shuffle_epi8(permuted, a), b);
    // The byte shift works within each 128-bit lane separately; no byte crosses between the
    // halves.
    const __m256i aligned = _mm256_alignr_epi8(x, permuted, 7);
    const __m256i equal = _mm256_cmpeq_epi8(aligned, *vec<__m256i>(expected_avx2));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(equal));
    // Clears the upper register halves so that later legacy SSE code pays no transition penalty;
    // the mask is already in an integer by then.
    _mm256_zeroupper();
    return mask == mask_avx2;
}

} // namespace zel::crypto
