#include "framework/hashing/crc/crc32c_sse42.h"

#include "framework/hashing/byte_order.h"
#include "framework/hashing/crc/crc32_polynomial.h"

#include <array>
#include <immintrin.h>

namespace zel::crypto {
namespace {

// Table mode: passes of three streams of 640, 320, 160 or 80 bytes (the first four distances).
// The register of a stream is carried across the one or two streams after it by the table for
// that distance.
constexpr uint32_t carry_distances[5] = {80, 160, 320, 640, 1280};

// Multiplication mode: passes of three streams of 8n bytes, n up to 128.
constexpr uint32_t max_stream_words = 128; // in units of 8 bytes
constexpr uint32_t min_multiplied_pass = 192;

using carry_table = std::array<uint32_t, 256>;

// Entry b is a register's last byte b carried across distance zero bytes (b times
// x^(8 * distance)). Each earlier byte needs another x^8, which the CRC32 instruction over a
// zero byte supplies between the lookups (Horner's rule).
constexpr carry_table make_carry_table(uint32_t distance) {
    carry_table t{};
    const uint32_t factor = crc32_x_power(8 * distance - 24, crc32c_polynomial);
    for (uint32_t b = 0; b < 256; ++b) {
        t[b] = crc32_multiply(b, factor, crc32c_polynomial);
    }
    return t;
}

constexpr std::array<carry_table, 5> make_carry_tables() {
    std::array<carry_table, 5> tables{};
    for (int i = 0; i < 5; ++i) {
        tables[i] = make_carry_table(carry_distances[i]);
    }
    return tables;
}

constinit const std::array<carry_table, 5> carry_tables = make_carry_tables();

// Multipliers for carrying a register across 16n and 8n bytes. PCLMULQDQ of a register and a
// multiplier, reduced by CRC32 over the 64-bit product, multiplies by x^33 on top, so each
// entry is x^(bits - 33) mod P.
struct stream_multipliers {
    uint32_t across_two;
    uint32_t across_one;
};

constexpr std::array<stream_multipliers, max_stream_words> make_multipliers() {
    std::array<stream_multipliers, max_stream_words> m{};
    for (uint32_t n = 1; n <= max_stream_words; ++n) {
        m[n - 1] = {crc32_x_power(128 * n - 33, crc32c_polynomial),
                    crc32_x_power(64 * n - 33, crc32c_polynomial)};
    }
    return m;
}

constinit const std::array<stream_multipliers, max_stream_words> multipliers = make_multipliers();

struct stream_registers {
    uint32_t first, second, third;
};

// Three consecutive streams of stream_length bytes (a multiple of 8), the first continuing crc.
__attribute__((target("sse4.2"))) stream_registers run_streams(const uint8_t* p, uint32_t stream_length,
                                                               uint32_t crc) {
    stream_registers r{crc, 0, 0};
    const uint8_t* second = p + stream_length;
    const uint8_t* third = second + stream_length;
    for (uint32_t i = 0; i < stream_length; i += 4) {
        r.first = _mm_crc32_u32(r.first, load_le32(p + i));
        r.second = _mm_crc32_u32(r.second, load_le32(second + i));
        r.third = _mm_crc32_u32(r.third, load_le32(third + i));
    }
    return r;
}

__attribute__((target("sse4.2"))) uint32_t carry_by_table(const carry_table& t, uint32_t crc) {
    uint32_t carried = t[crc & 0xFF];
    carried = _mm_crc32_u8(carried, 0) ^ t[(crc >> 8) & 0xFF];
    carried = _mm_crc32_u8(carried, 0) ^ t[(crc >> 16) & 0xFF];
    return _mm_crc32_u8(carried, 0) ^ t[crc >> 24];
}

// Streams of carry_distances[one] bytes each.
__attribute__((target("sse4.2"))) uint32_t table_pass(const uint8_t* p, int one, uint32_t crc) {
    const stream_registers r = run_streams(p, carry_distances[one], crc);
    return carry_by_table(carry_tables[one + 1], r.first) ^ carry_by_table(carry_tables[one], r.second) ^
           r.third;
}

__attribute__((target("sse4.2,pclmul"))) uint32_t multiplied_pass(const uint8_t* p, uint32_t stream_words,
                                                                 uint32_t crc) {
    const stream_registers r = run_streams(p, 8 * stream_words, crc);
    const stream_multipliers& m = multipliers[stream_words - 1];
    const __m128i registers = _mm_set_epi32(0, static_cast<int>(r.second), 0, static_cast<int>(r.first));
    const __m128i factors = _mm_set_epi32(0, static_cast<int>(m.across_one), 0, static_cast<int>(m.across_two));
    const __m128i product = _mm_xor_si128(_mm_clmulepi64_si128(registers, factors, 0x00),
                                          _mm_clmulepi64_si128(registers, factors, 0x11));
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(product));
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(product, 32)));
    return _mm_crc32_u32(_mm_crc32_u32(0, low), high) ^ r.third;
}

// One stream in pieces chosen by the bits of length (below 256 here).
__attribute__((target("sse4.2"))) uint32_t run_remainder(const uint8_t* p, uint32_t length, uint32_t crc) {
    for (uint32_t piece = 128; piece >= 4; piece /= 2) {
        if ((length & piece) != 0) {
            for (uint32_t i = 0; i < piece; i += 4) {
                crc = _mm_crc32_u32(crc, load_le32(p + i));
            }
            p += piece;
        }
    }
    if ((length & 2) != 0) {
        crc = _mm_crc32_u16(crc, static_cast<uint16_t>(p[0] | p[1] << 8));
        p += 2;
    }
    if ((length & 1) != 0) {
        crc = _mm_crc32_u8(crc, *p);
    }
    return crc;
}

} // namespace

__attribute__((target("sse4.2"))) uint32_t crc32c_sse42(const void* data, uint32_t length, uint32_t crc,
                                                        bool combine_by_multiplication) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (length < 4) {
        return run_remainder(p, length, crc);
    }
    for (; (reinterpret_cast<uintptr_t>(p) & 3) != 0; ++p, --length) {
        crc = _mm_crc32_u8(crc, *p);
    }
    if (combine_by_multiplication) {
        constexpr uint32_t full_pass = 3 * 8 * max_stream_words;
        for (; length >= full_pass; p += full_pass, length -= full_pass) {
            crc = multiplied_pass(p, max_stream_words, crc);
        }
        if (length >= min_multiplied_pass) {
            const uint32_t words = length / 24;
            crc = multiplied_pass(p, words, crc);
            p += 24 * words;
            length -= 24 * words;
        }
    } else {
        for (int one = 3; one >= 0; --one) {
            const uint32_t pass = 3 * carry_distances[one];
            for (; length >= pass; p += pass, length -= pass) {
                crc = table_pass(p, one, crc);
            }
        }
    }
    return run_remainder(p, length, crc);
}

} // namespace zel::crypto
