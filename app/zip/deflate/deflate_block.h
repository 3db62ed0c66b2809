// deflate_block.h: the tally of the current block and its emission: literals and matches are
// counted as they are found, and a block goes out as stored, fixed-Huffman or dynamic-Huffman,
// whichever is smallest.
//
//   if (tally_literal(s, s.window[s.strstart])) emit_block(s, false);
//   ...
//   emit_block(s, true);   // the final block, padded to a byte
#pragma once
#include "app/zip/deflate/deflate_state.h"

namespace zel::zip::deflate {

// Empties the block's frequencies and tally.
void start_block(DeflateState& s);

// Called every 4,096 items and when the tally is full: whether the block should end here. It
// ends when the tally is full, or (above level 2) when the statistics of the latest items
// differ enough from the earlier ones that codes of their own pay off.
bool block_should_end(DeflateState& s);

inline bool at_block_check(const DeflateState& s) {
    return (s.items & (split_check_interval - 1)) == 0 || s.items == max_block_items;
}

inline bool tally_literal(DeflateState& s, uint32_t byte) {
    s.item_value[s.items] = static_cast<uint16_t>(byte);
    s.item_distance[s.items] = 0;
    ++s.literal.frequency[byte];
    ++s.items;
    return at_block_check(s) ? block_should_end(s) : false;
}

inline bool tally_match(DeflateState& s, uint32_t distance, uint32_t length) {
    const uint32_t length_index = length - min_match;
    if (distance - 1 >= max_distance || length_index > 255) {
        record_failure(s, "ct_tally: bad match");
        return false;
    }
    s.item_value[s.items] = static_cast<uint16_t>(length_index);
    s.item_distance[s.items] = static_cast<uint16_t>(distance);
    ++s.items;
    ++s.literal.frequency[tables.length_code[length_index] + first_length_code];
    ++s.distance.frequency[distance_code_of(distance - 1)];
    return at_block_check(s) ? block_should_end(s) : false;
}

// Sends the block that ends at strstart (final: with the last-block bit, then padded to a
// byte and flushed) and starts the next one there.
void emit_block(DeflateState& s, bool final);

} // namespace zel::zip::deflate
