// deflate_tables.h: the fixed numbers of the deflate format (RFC 1951) and of this compressor,
// with the code tables derived from them at compile time.
//
//   const uint32_t code = zel::zip::deflate::tables.length_code[length - min_match];
//   send(code + first_length_code, ...);
#pragma once
#include <cstdint>

namespace zel::zip::deflate {

inline constexpr uint32_t window_half = 32768;        // the dictionary; the window holds two halves
inline constexpr uint32_t window_size = 2 * window_half;
inline constexpr uint32_t min_match = 3;
inline constexpr uint32_t max_match = 258;
inline constexpr uint32_t min_lookahead = max_match + min_match + 1;
inline constexpr uint32_t max_distance = window_half - min_lookahead;
inline constexpr uint32_t too_far = 4096;             // a length-3 match farther than this costs more than literals
// The chains link strings of four bytes: a longer match than three bytes must agree in four,
// so chains of three-byte strings would mostly lead to candidates that cannot win. The nearest
// earlier string with the same three bytes has a table of its own, for matches of three: its
// entries hold the position and the bits of the three bytes the index leaves out.
inline constexpr uint32_t hash_bits = 16;
inline constexpr uint32_t hash_size = 1u << hash_bits;
inline constexpr uint32_t hash3_bits = 14;
inline constexpr uint32_t hash3_size = 1u << hash3_bits;

inline constexpr uint32_t literals = 256;
inline constexpr uint32_t end_block = 256;
inline constexpr uint32_t first_length_code = literals + 1;
inline constexpr uint32_t length_codes = 29;
inline constexpr uint32_t literal_codes = literals + 1 + length_codes; // 286
inline constexpr uint32_t static_literal_codes = 288;                 // the fixed code has two unused ones
inline constexpr uint32_t distance_codes = 30;
inline constexpr uint32_t bit_length_codes = 19;
inline constexpr uint32_t max_bits = 15;
inline constexpr uint32_t max_bit_length_bits = 7;
inline constexpr uint32_t repeat_3_6 = 16;
inline constexpr uint32_t zeros_3_10 = 17;
inline constexpr uint32_t zeros_11_138 = 18;

inline constexpr uint32_t stored_block = 0;
inline constexpr uint32_t static_trees = 1;
inline constexpr uint32_t dynamic_trees = 2;

// A block ends when this many items are tallied; stored blocks then hold 32,767 bytes of
// incompressible input.
inline constexpr uint32_t max_block_items = 32767;
inline constexpr uint32_t split_check_interval = 4096; // items between checks for changed statistics
// Bits a split must save before a block ends early: about what describing another set of
// dynamic codes costs, and well above what chance drift of random data gives (about 200).
inline constexpr uint32_t split_threshold_bits = 1000;

inline constexpr uint8_t extra_length_bits[length_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint8_t extra_distance_bits[distance_codes] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t extra_bit_length_bits[bit_length_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the bit-length code lengths are sent.
inline constexpr uint8_t bit_length_order[bit_length_codes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Tuning per level: levels 1 to 3 match greedily, 4 to 8 lazily; 9 is known but refused.
struct level_parameters {
    uint16_t good_length; // a previous match this long quarters the chain search
    uint16_t max_lazy;    // no lazy search after a match this long (greedy: no insertion)
    uint16_t nice_length; // a match this long ends the search
    uint16_t max_chain;
};
inline constexpr level_parameters level_table[10] = {
    {0, 0, 0, 0},         {4, 4, 8, 4},         {4, 5, 16, 8},        {4, 6, 32, 32},     {4, 4, 16, 16},
    {8, 16, 32, 32},      {8, 16, 128, 128},    {8, 32, 128, 256},    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};
inline constexpr int max_level = 8;

constexpr uint32_t reverse_bits(uint32_t code, uint32_t length) {
    uint32_t reversed = 0;
    for (; length != 0; --length, code >>= 1) {
        reversed = reversed << 1 | (code & 1);
    }
    return reversed;
}

struct code_tables {
    uint8_t length_code[256];   // match length - 3 -> length code - 257
    uint8_t distance_code[512]; // distance - 1 below 256, then 256 + ((distance - 1) >> 7)
    uint16_t base_length[length_codes];
    uint16_t base_distance[distance_codes];
    uint16_t static_literal_code[static_literal_codes]; // bit-reversed, ready to send
    uint8_t static_literal_length[static_literal_codes];
    uint16_t static_distance_code[distance_codes];
    bool consistent;
};

constexpr code_tables make_code_tables() {
    code_tables t{};
    uint32_t length = 0;
    uint32_t code = 0;
    for (; code < length_codes - 1; ++code) {
        t.base_length[code] = static_cast<uint16_t>(length);
        for (uint32_t n = 0; n < (1u << extra_length_bits[code]); ++n) {
            t.length_code[length++] = static_cast<uint8_t>(code);
        }
    }
    const bool lengths_fill = length == 256;
    // Length 258 has a code of its own instead of the longest form of code 284.
    t.length_code[255] = static_cast<uint8_t>(code);

    uint32_t distance = 0;
    for (code = 0; code < 16; ++code) {
        t.base_distance[code] = static_cast<uint16_t>(distance);
        for (uint32_t n = 0; n < (1u << extra_distance_bits[code]); ++n) {
            t.distance_code[distance++] = static_cast<uint8_t>(code);
        }
    }
    const bool short_distances_fill = distance == 256;
    distance >>= 7;
    for (; code < distance_codes; ++code) {
        t.base_distance[code] = static_cast<uint16_t>(distance << 7);
        for (uint32_t n = 0; n < (1u << (extra_distance_bits[code] - 7)); ++n) {
            t.distance_code[256 + distance++] = static_cast<uint8_t>(code);
        }
    }
    const bool long_distances_fill = 256 + distance == 512;

    uint16_t count[max_bits + 1] = {};
    for (uint32_t n = 0; n < static_literal_codes; ++n) {
        t.static_literal_length[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        ++count[t.static_literal_length[n]];
    }
    uint16_t next[max_bits + 1] = {};
    for (uint32_t bits = 1, first = 0; bits <= max_bits; ++bits) {
        first = (first + count[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(first);
    }
    for (uint32_t n = 0; n < static_literal_codes; ++n) {
        const uint32_t bits = t.static_literal_length[n];
        t.static_literal_code[n] = static_cast<uint16_t>(reverse_bits(next[bits]++, bits));
    }
    for (uint32_t n = 0; n < distance_codes; ++n) {
        t.static_distance_code[n] = static_cast<uint16_t>(reverse_bits(n, 5));
    }
    t.consistent = lengths_fill && short_distances_fill && long_distances_fill;
    return t;
}

inline constexpr code_tables tables = make_code_tables();
static_assert(tables.consistent, "the length and distance codes must cover 256 values each");
static_assert(tables.length_code[258 - min_match] == length_codes - 1);
static_assert(tables.static_literal_code[0] == reverse_bits(0x30, 8)); // RFC 1951 3.2.6

inline constexpr uint32_t static_distance_length = 5;

// The distance code of distance - 1.
inline uint32_t distance_code_of(uint32_t distance_minus_one) {
    return distance_minus_one < 256 ? tables.distance_code[distance_minus_one]
                                    : tables.distance_code[256 + (distance_minus_one >> 7)];
}

} // namespace zel::zip::deflate
