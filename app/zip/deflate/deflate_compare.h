// deflate_compare.h: the length of the common prefix of two window strings, the comparison that
// measures every match candidate. Two ways: eight bytes per step on any processor, and sixteen
// per step with SSE2. The compression loop is built once for each (see deflate_compressor.cpp)
// and the processor's feature word picks one at run time.
//
//   const uint32_t length = wide_compare::common_length(scan, window + candidate);
#pragma once
#include "app/zip/deflate/deflate_load.h"
#include "app/zip/deflate/deflate_tables.h"

#include <algorithm>
#include <cstdint>

#include <emmintrin.h>

namespace zel::zip::deflate {

// Both compare the strings at a and b and return the number of equal leading bytes, at most
// max_match; they may read up to 15 bytes past max_match from either.

struct portable_compare {
    [[gnu::always_inline]] static uint32_t common_length(const uint8_t* a, const uint8_t* b) {
        for (uint32_t n = 0; n < max_match; n += 8) {
            if (const uint32_t low = load32(a + n) ^ load32(b + n); low != 0) {
                return std::min(n + (static_cast<uint32_t>(__builtin_ctz(low)) >> 3), max_match);
            }
            if (const uint32_t high = load32(a + n + 4) ^ load32(b + n + 4); high != 0) {
                return std::min(n + 4 + (static_cast<uint32_t>(__builtin_ctz(high)) >> 3), max_match);
            }
        }
        return max_match;
    }
};

// Only callable from code built for SSE2: the compiler inlines it there (and refuses to inline it
// into code built without).
struct wide_compare {
    [[gnu::target("sse2")]] static inline uint32_t common_length(const uint8_t* a, const uint8_t* b) {
        for (uint32_t n = 0; n < max_match; n += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
            const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
            if (differ != 0) {
                return std::min(n + static_cast<uint32_t>(__builtin_ctz(differ)), max_match);
            }
        }
        return max_match;
    }
};

enum class compare_path { portable, sse2 };

// The fastest comparison the processor's feature word allows.
compare_path compare_path_for(uint64_t features);

} // namespace zel::zip::deflate
