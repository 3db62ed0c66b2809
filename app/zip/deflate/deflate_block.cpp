#include "app/zip/deflate/deflate_block.h"

#include "app/zip/deflate/deflate_huffman.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zel::zip::deflate {

void start_block(DeflateState& s) {
    std::fill_n(s.literal.frequency, literal_codes, uint16_t{0});
    std::fill_n(s.distance.frequency, distance_codes, uint16_t{0});
    std::fill_n(s.bit_length.frequency, bit_length_codes, uint16_t{0});
    s.literal.frequency[end_block] = 1;
    s.optimal_length = 0;
    s.static_length = 0;
    s.items = 0;
}

namespace {

// log2(x) in 1/65536 units for x >= 1: the position of the leading one and a table for the
// next eight bits (good to about 1/200 bit, plenty for comparing costs).
uint32_t fixed_log2(uint32_t x) {
    static const std::array<uint16_t, 256> fractions = [] {
        std::array<uint16_t, 256> table{};
        for (uint32_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<uint16_t>(std::lround(std::log2(1.0 + i / 256.0) * 65536.0) & 0xFFFF);
        }
        return table;
    }();
    const uint32_t exponent = 31 - static_cast<uint32_t>(__builtin_clz(x));
    const uint32_t fraction = exponent >= 8 ? (x >> (exponent - 8)) & 0xFF : (x << (8 - exponent)) & 0xFF;
    return exponent << 16 | fractions[fraction];
}

// Bits (in 1/65536 units) of the symbols counted in frequency under codes made for exactly
// these counts, their entropy: total * log2(total) - sum of f * log2(f).
int64_t ideal_bits(const uint16_t* frequency, uint32_t symbols) {
    uint32_t total = 0;
    int64_t sum = 0;
    for (uint32_t n = 0; n < symbols; ++n) {
        if (const uint32_t f = frequency[n]; f != 0) {
            total += f;
            sum += int64_t{f} * fixed_log2(f);
        }
    }
    return total != 0 ? int64_t{total} * fixed_log2(total) - sum : 0;
}

// The ideal bits of the block's items so far.
int64_t block_bits(const DeflateState& s) {
    return ideal_bits(s.literal.frequency, literal_codes) + ideal_bits(s.distance.frequency, distance_codes);
}

// The ideal bits of the items since the latest checkpoint.
int64_t recent_bits(const DeflateState& s) {
    uint16_t recent_literal[literal_codes];
    uint16_t recent_distance[distance_codes];
    for (uint32_t n = 0; n < literal_codes; ++n) {
        recent_literal[n] = static_cast<uint16_t>(s.literal.frequency[n] - s.checkpoint_literal[n]);
    }
    for (uint32_t n = 0; n < distance_codes; ++n) {
        recent_distance[n] = static_cast<uint16_t>(s.distance.frequency[n] - s.checkpoint_distance[n]);
    }
    return ideal_bits(recent_literal, literal_codes) + ideal_bits(recent_distance, distance_codes);
}

void take_checkpoint(DeflateState& s, int64_t bits) {
    std::copy_n(s.literal.frequency, literal_codes, s.checkpoint_literal);
    std::copy_n(s.distance.frequency, distance_codes, s.checkpoint_distance);
    s.checkpoint_bits = bits;
}

} // namespace

bool block_should_end(DeflateState& s) {
    if (s.items == max_block_items) {
        return true;
    }
    if (s.level <= 2) {
        return false;
    }
    // A block ends where its statistics change enough to pay for describing new codes: when
    // the items since the latest checkpoint, coded apart from the earlier ones, would have
    // saved more than that. (Coding two parts apart never costs more than together.)
    const int64_t together = block_bits(s);
    const bool changed = s.items > split_check_interval &&
                         together - s.checkpoint_bits - recent_bits(s) > int64_t{split_threshold_bits} << 16;
    take_checkpoint(s, together);
    return changed;
}

namespace {

// Sends the tallied items with the given codes, then the end-of-block code.
void send_items(DeflateState& s, const uint16_t* literal_code, const uint16_t* literal_length,
                const uint16_t* distance_code, const uint16_t* distance_length) {
    bit_writer& bits = s.bits;
    for (uint32_t i = 0; i < s.items; ++i) {
        const uint32_t value = s.item_value[i];
        const uint32_t distance = s.item_distance[i];
        if (distance == 0) {
            bits.send(literal_code[value], literal_length[value]);
            continue;
        }
        uint32_t code = tables.length_code[value];
        bits.send(literal_code[code + first_length_code], literal_length[code + first_length_code]);
        if (const uint32_t extra = extra_length_bits[code]; extra != 0) {
            bits.send(value - tables.base_length[code], extra);
        }
        const uint32_t distance_minus_one = distance - 1;
        code = distance_code_of(distance_minus_one);
        if (code >= distance_codes) {
            record_failure(s, "bad d_code");
            continue;
        }
        bits.send(distance_code[code], distance_length[code]);
        if (const uint32_t extra = extra_distance_bits[code]; extra != 0) {
            bits.send(distance_minus_one - tables.base_distance[code], extra);
        }
    }
    bits.send(literal_code[end_block], literal_length[end_block]);
}

// The fixed codes in the layout send_items reads.
struct static_code_view {
    uint16_t literal_length[static_literal_codes];
    uint16_t distance_length[distance_codes];
    constexpr static_code_view() : literal_length(), distance_length() {
        for (uint32_t n = 0; n < static_literal_codes; ++n) {
            literal_length[n] = tables.static_literal_length[n];
        }
        for (uint32_t n = 0; n < distance_codes; ++n) {
            distance_length[n] = static_distance_length;
        }
    }
};
constexpr static_code_view static_codes;

} // namespace

void emit_block(DeflateState& s, bool final) {
    const uint8_t* raw = s.block_start >= 0 ? s.window + s.block_start : nullptr;
    const uint32_t raw_length = static_cast<uint32_t>(static_cast<int32_t>(s.strstart) - s.block_start);

    build_tree(s, s.literal, literal_shape);
    build_tree(s, s.distance, distance_shape);
    const uint32_t last_bit_length = build_bit_length_tree(s);

    const uint32_t dynamic_bytes = (s.optimal_length + 3 + 7) >> 3;
    const uint32_t static_bytes = (s.static_length + 3 + 7) >> 3;
    const uint32_t best_bytes = std::min(dynamic_bytes, static_bytes);
    const uint32_t final_bit = final ? 1 : 0;

    // A stored block's length field has 16 bits.
    if (raw != nullptr && raw_length <= 0xFFFF && raw_length + 4 <= best_bytes) {
        s.bits.send(stored_block << 1 | final_bit, 3);
        s.compressed_length = (s.compressed_length + 3 + 7) & ~uint64_t{7};
        s.compressed_length += uint64_t{raw_length + 4} << 3;
        s.bits.align();
        s.bits.put_short(static_cast<uint16_t>(raw_length));
        s.bits.put_short(static_cast<uint16_t>(~raw_length));
        s.bits.write_through(raw, raw_length);
    } else if (static_bytes <= dynamic_bytes) {
        s.bits.send(static_trees << 1 | final_bit, 3);
        send_items(s, tables.static_literal_code, static_codes.literal_length, tables.static_distance_code,
                   static_codes.distance_length);
        s.compressed_length += 3 + s.static_length;
    } else {
        s.bits.send(dynamic_trees << 1 | final_bit, 3);
        send_all_trees(s, s.literal.max_code + 1, s.distance.max_code + 1, last_bit_length + 1);
        send_items(s, s.literal.code, s.literal.length, s.distance.code, s.distance.length);
        s.compressed_length += 3 + s.optimal_length;
    }
    start_block(s);
    if (final) {
        s.bits.align();
        s.bits.flush();
        s.compressed_length += 7;
    }
    s.block_start = static_cast<int32_t>(s.strstart);
}

} // namespace zel::zip::deflate
