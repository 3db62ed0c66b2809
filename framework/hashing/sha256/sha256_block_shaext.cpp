// sha256_block_shaext.cpp: the SHA-256 block function on the SHA extensions.
//
// SHA256RNDS2 runs two rounds on the state split as ABEF and CDGH; SHA256MSG1 and SHA256MSG2
// extend the schedule four words at a time. SSSE3 shuffles swap the bytes and rebuild the
// word windows, SSE4.1 blends split and join the state; all legacy-encoded.
#include "framework/hashing/sha256/sha256_blocks.h"
#include "framework/hashing/sha256/sha256_constants.h"

#include <immintrin.h>

namespace zel::crypto {

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_block_shaext(sha256_context* ctx, const void* data,
                                                                     uint32_t count) {
    const __m128i byte_swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const auto* block = static_cast<const uint8_t*>(data);

    // state[0..3] = A B C D and state[4..7] = E F G H (lane 0 first) become ABEF and CDGH
    // with A and C in the highest lane, as SHA256RNDS2 expects.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count != 0; --count, block += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byte_swap);
            } else {
                // W[t..t+3] from the groups t-16, t-12, t-8 and t-4 (slots i, i+1, i+2, i+3).
                const __m128i w7 = _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4);
                w[i & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]), w7),
                                                w[(i + 3) & 3]);
            }
            const __m128i wk =
                _mm_add_epi32(w[i & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_k + 4 * i)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ctx->state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ctx->state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

} // namespace zel::crypto
