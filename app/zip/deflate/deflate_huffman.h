// deflate_huffman.h: the Huffman codes of one block: building each tree from the block's
// frequencies (lengths limited, codes canonical), the bit-length tree that describes the two
// others, and sending that description.
//
//   build_tree(s, s.literal, literal_shape);
//   build_tree(s, s.distance, distance_shape);
//   const uint32_t last_bit_length = build_bit_length_tree(s);
#pragma once
#include "app/zip/deflate/deflate_state.h"

namespace zel::zip::deflate {

// What a tree's leaves mean for the size estimates.
struct tree_shape {
    uint32_t leaves;
    uint32_t max_length;
    const uint8_t* extra_bits; // extra bits of the codes from extra_base on, or null
    uint32_t extra_base;
    const uint8_t* static_lengths; // lengths of the fixed code, or null when there is none
};

extern const tree_shape literal_shape;
extern const tree_shape distance_shape;
extern const tree_shape bit_length_shape;

// Builds code lengths and codes from the tree's frequencies and adds the block's cost to
// s.optimal_length (and, with a fixed code, s.static_length).
template <uint32_t Leaves>
void build_tree(DeflateState& s, huffman_tree<Leaves>& tree, const tree_shape& shape);

// Builds the bit-length tree of both code-length sequences; returns the index (in sending order)
// of the last bit-length code that is sent, at least 3, and adds the description's size to
// s.optimal_length.
uint32_t build_bit_length_tree(DeflateState& s);

// Sends HLIT, HDIST, HCLEN, the bit-length code lengths and both run-length coded sequences.
void send_all_trees(DeflateState& s, uint32_t literal_count, uint32_t distance_count, uint32_t bit_length_count);

} // namespace zel::zip::deflate
