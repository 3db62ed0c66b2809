// selftests_sse.cpp: self-tests of the legacy-encoded vector groups (MMX to SSE4.1, PCLMULQDQ,
// AES-NI and the SHA extensions).
#include "framework/hashing/selftests/instruction_selftests.h"
#include "framework/hashing/selftests/selftest_data.h"

#include <x86intrin.h>

namespace zel::crypto {

using namespace selftest_data;

namespace {

// PMOVMSKB of an MMX register, which MMX itself lacks: the top bit of each byte.
uint32_t byte_mask(uint32_t low, uint32_t high) {
    uint32_t mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
        // low supplies bits 0 to 3 and high bits 4 to 7; low 0xFF0000FF with high 0 gives 0x09.
        mask |= ((low >> (8 * i + 7)) & 1) << i;
        mask |= ((high >> (8 * i + 7)) & 1) << (i + 4);
    }
    return mask;
}

} // namespace

ZEL_SELFTEST_TARGET("mmx") bool selftest_mmx() {
    const __m64 x = _mm_xor_si64(*vec<__m64>(input_a), *vec<__m64>(input_b));
    // Shifts the whole 64-bit value, so the three lowest bytes become zero.
    const __m64 shifted = _mm_slli_si64(x, 24);
    const __m64 equal = _mm_cmpeq_pi8(shifted, *vec<__m64>(expected_mmx));
    const auto low = static_cast<uint32_t>(_mm_cvtsi64_si32(equal));
    // The move to an integer reads only the low 32 bits, so the upper half is shifted down first.
    const auto high = static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_srli_si64(equal, 32)));
    // MMX registers overlay the x87 stack, so this must follow the last MMX instruction and
    // precede any floating-point code; byte_mask needs only the two integers.
    _mm_empty();
    return byte_mask(low, high) == mask_mmx;
}

ZEL_SELFTEST_TARGET("sse2") bool selftest_sse2() {
    const __m128i x = _mm_xor_si128(*vec<__m128i>(input_a), *vec<__m128i>(input_b));
    const __m128i equal = _mm_cmpeq_epi8(_mm_slli_si128(x, 3), *vec<__m128i>(expected_sse2));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_sse2;
}

ZEL_SELFTEST_TARGET("ssse3") bool selftest_ssse3() {
    const __m128i a = *vec<__m128i>(input_a);
    const __m128i b = *vec<__m128i>(input_b);
    // The control is bytes 4 to 15 of b followed by bytes 0 to 3 of a. In the shuffle, a control
    // byte with its top bit set gives zero; otherwise its low 4 bits pick the source byte.
    const __m128i control = _mm_alignr_epi8(a, b, 4);
    const __m128i shuffled = _mm_shuffle_epi8(_mm_slli_epi32(b, 3), control);
    const __m128i equal = _mm_cmpeq_epi8(shuffled, *vec<__m128i>(expected_ssse3));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_ssse3;
}

ZEL_SELFTEST_TARGET("sse4.1") bool selftest_sse41() {
    const __m128i expected = *vec<__m128i>(expected_sse41);
    // Multiplies the signed 32-bit lanes 0 and 2 into two 64-bit products.
    const __m128i product = _mm_mul_epi32(*vec<__m128i>(input_a), *vec<__m128i>(input_b));
    // The lanes are compared as 64-bit units, so one differing byte clears all eight mask bits of
    // its lane. The PTEST check then needs product to have bits outside equal, and the PEXTRD
    // check reads lane 2, which lies below the differing byte.
    const __m128i equal = _mm_cmpeq_epi64(product, expected);
    // The stored vector differs from the product only in the top byte of its high lane.
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_sse41 &&
           _mm_testc_si128(equal, product) == 0 &&
           _mm_extract_epi32(product, 2) == _mm_extract_epi32(expected, 2);
}

ZEL_SELFTEST_TARGET("pclmul,sse4.1") bool selftest_pclmulqdq() {
    const __m128i shifted = _mm_slli_si128(*vec<__m128i>(input_a), 3);
    // Selector 0x10 multiplies the low half of shifted by the high half of input_b, without
    // carries.
    const __m128i product = _mm_clmulepi64_si128(shifted, *vec<__m128i>(input_b), 0x10);
    const __m128i equal = _mm_cmpeq_epi64(product, *vec<__m128i>(expected_pclmulqdq));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_pclmulqdq;
}

ZEL_SELFTEST_TARGET("aes,sse4.1") bool selftest_aesni() {
    const __m128i a = *vec<__m128i>(input_a);
    const __m128i b = *vec<__m128i>(input_b);
    // The values form no real encryption; they are chained so that all six AES-NI instructions
    // affect result. k1 serves as round key for both decryption steps, and decrypted is the key of
    // the last encryption step.
    const __m128i k1 = _mm_aeskeygenassist_si128(b, 8);
    const __m128i k2 = _mm_aeskeygenassist_si128(_mm_aesimc_si128(a), 1);
    const __m128i decrypted = _mm_aesdec_si128(k2, k1);
    const __m128i encrypted = _mm_aesenclast_si128(_mm_aesenc_si128(a, b), decrypted);
    const __m128i result = _mm_xor_si128(encrypted, _mm_aesdeclast_si128(b, k1));
    const __m128i equal = _mm_cmpeq_epi64(result, *vec<__m128i>(expected_aesni));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_aesni;
}

ZEL_SELFTEST_TARGET("sha,sse4.1") bool selftest_sha() {
    const __m128i a = *vec<__m128i>(input_a);
    const __m128i b = *vec<__m128i>(input_b);
    // Chains all seven SHA instructions, each feeding a later one, so a wrong result in one can
    // carry through to the final comparison; no real message is hashed.
    const __m128i m1 = _mm_sha1msg1_epu32(a, b);
    // 0x1B reverses the four lanes; further down, 0x4E swaps the 64-bit halves and 0xB1 swaps the
    // neighbours within each half.
    const __m128i m2 = _mm_sha1msg2_epu32(m1, _mm_shuffle_epi32(b, 0x1B));
    const __m128i e = _mm_sha1nexte_epu32(_mm_shuffle_epi32(a, 0x4E), m2);
    const __m128i s1 = _mm_sha1rnds4_epu32(a, e, 0);
    const __m128i t1 = _mm_sha256msg1_epu32(s1, b);
    const __m128i t2 = _mm_sha256msg2_epu32(t1, _mm_shuffle_epi32(a, 0xB1));
    // The two rounds take their message input from the low two lanes of m2 only.
    const __m128i result = _mm_sha256rnds2_epu32(t2, s1, m2);
    const __m128i equal = _mm_cmpeq_epi64(result, *vec<__m128i>(expected_sha));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) == mask_sha;
}

} // namespace zel::crypto
