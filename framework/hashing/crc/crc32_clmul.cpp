#include "framework/hashing/crc/crc32_clmul.h"

#include "framework/hashing/crc/crc32_slice.h"

#include <immintrin.h>

namespace zel::crypto {
namespace {

// A 16-byte lane is the message polynomial with its first byte's low bit as the highest
// coefficient. PCLMULQDQ of two such reflected 64-bit halves yields their product times x
// (the product is one bit short of 128), so each multiplier is x^(e-1) mod P for a wanted
// factor x^e, stored in the upper half of its 64-bit operand.
constexpr uint64_t multiplier(uint32_t wanted_exponent, uint32_t polynomial) {
    return uint64_t{crc32_x_power(wanted_exponent - 1, polynomial)} << 32;
}

// Folding a lane across n bits multiplies its first half by x^(n+64), its second by x^n.
// Reduction splits the first half into 32-bit quarters multiplied by x^96 and x^64.
constexpr crc32_fold_constants make_constants(uint32_t polynomial, const crc32_tables* tables) {
    return {
        {multiplier(512 + 64, polynomial), multiplier(512, polynomial)},
        {multiplier(128 + 64, polynomial), multiplier(128, polynomial)},
        {multiplier(96, polynomial), multiplier(64, polynomial)},
        tables,
    };
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load_pair(const uint64_t* pair) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load_lane(const uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane carried across the bits that follow it, added to the lane found there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00),
                                       _mm_clmulepi64_si128(lane, k, 0x11)),
                         next);
}

} // namespace

constinit const crc32_fold_constants crc32_ieee_fold_constants =
    make_constants(crc32_ieee_polynomial, &crc32_ieee_tables);
constinit const crc32_fold_constants crc32c_fold_constants =
    make_constants(crc32c_polynomial, &crc32c_tables);

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_fold_clmul(
    const void* data, uint32_t length, uint32_t crc, const crc32_fold_constants* constants) {
    const auto* p = static_cast<const uint8_t*>(data);
    const crc32_tables* tables = constants->tables;
    const uint32_t head = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
    if (length < head || length - head < 32) {
        return crc32_slice4(p, length, crc, tables);
    }
    crc = crc32_slice4(p, head, crc, tables);
    p += head;
    length -= head;

    const __m128i by_1 = load_pair(constants->fold_by_1);
    const __m128i first = _mm_xor_si128(load_lane(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i lane;
    if (length >= 128) {
        const __m128i by_4 = load_pair(constants->fold_by_4);
        __m128i lanes[4] = {first, load_lane(p + 16), load_lane(p + 32), load_lane(p + 48)};
        for (p += 64, length -= 64; length >= 64; p += 64, length -= 64) {
            for (int i = 0; i < 4; ++i) {
                lanes[i] = fold(lanes[i], by_4, load_lane(p + 16 * i));
            }
        }
        lane = fold(fold(fold(lanes[0], by_1, lanes[1]), by_1, lanes[2]), by_1, lanes[3]);
    } else {
        lane = first;
        p += 16;
        length -= 16;
    }
    for (; length >= 16; p += 16, length -= 16) {
        lane = fold(lane, by_1, load_lane(p));
    }

    // 128 -> 64 bits: the first 32 bits times x^96 and the next 32 times x^64, added to the
    // last 64 bits; each product lands wholly in the upper half.
    const __m128i reduce = load_pair(constants->reduce);
    const __m128i top_quarter = _mm_slli_epi64(lane, 32);
    const __m128i second_quarter = _mm_and_si128(lane, _mm_set_epi32(0, 0, -1, 0));
    const __m128i v = _mm_xor_si128(_mm_xor_si128(lane, _mm_clmulepi64_si128(top_quarter, reduce, 0x00)),
                                    _mm_clmulepi64_si128(second_quarter, reduce, 0x10));
    // 64 -> 32 bits: the CRC of those eight bytes from a zero register.
    crc = crc32_word_step(tables, static_cast<uint32_t>(_mm_extract_epi32(v, 2)));
    crc = crc32_word_step(tables, crc ^ static_cast<uint32_t>(_mm_extract_epi32(v, 3)));
    return crc32_slice4(p, length, crc, tables);
}

uint32_t crc32_ieee_clmul(const void* data, uint32_t length, uint32_t crc) {
    return crc32_fold_clmul(data, length, crc, &crc32_ieee_fold_constants);
}

uint32_t crc32c_clmul(const void* data, uint32_t length, uint32_t crc) {
    return crc32_fold_clmul(data, length, crc, &crc32c_fold_constants);
}

} // namespace zel::crypto
