// deflate_state.h: everything one deflate run works in: the sliding window with its hash
// chains, the match state, the tally of the current block, the Huffman trees and the bit
// stream. It is large (about 400 KiB), so an archive makes one and reuses it for every file.
//
//   auto state = std::make_unique<zel::zip::DeflateState>();
//   zel::zip::deflate_stream(*state, 8, source, sink, buffer, cancelled);
#pragma once
#include "app/zip/deflate/deflate_bit_writer.h"
#include "app/zip/deflate/deflate_stream.h"
#include "app/zip/deflate/deflate_tables.h"

#include <cstdint>

namespace zel::zip {

namespace deflate {

// Window positions (0 to 65,535; 0 stands for "none", so position 0 is never a candidate).
using window_position = uint16_t;

// Bytes after the window that the match comparison may read past the last position.
inline constexpr uint32_t window_padding = 512;

// One Huffman tree: leaves first, then the inner nodes made while it is built.
template <uint32_t Leaves>
struct huffman_tree {
    static constexpr uint32_t nodes = 2 * Leaves + 1;
    uint16_t frequency[nodes];
    uint16_t parent[nodes];
    uint16_t length[nodes];
    uint16_t code[Leaves]; // bit-reversed, ready to send
    uint32_t max_code;     // largest leaf in use
};

using literal_tree = huffman_tree<literal_codes>;
using distance_tree = huffman_tree<distance_codes>;
using bit_length_tree = huffman_tree<bit_length_codes>;

} // namespace deflate

struct DeflateState {
    // Tuning of the level in use.
    int level;
    uint32_t good_length;
    uint32_t max_lazy;
    uint32_t nice_length;
    uint32_t max_chain;

    // Whether this run uses SSE2 (the processor has it): for comparing strings and sliding.
    bool sse2;

    deflate_source* source;
    bool end_of_input;

    // Window: strstart is the current position, lookahead the valid bytes from there on,
    // block_start where the current block began (negative once that slid out).
    uint32_t strstart;
    uint32_t lookahead;
    int32_t block_start;

    uint32_t match_length;
    uint32_t match_start;
    uint32_t prev_length;
    uint32_t prev_match;
    bool match_available;

    // Tally of the current block: per item the literal byte or the match length - 3, and the
    // match distance (0 for a literal).
    uint32_t items;

    // Sizes in bits: of the current block with its own trees and with the fixed ones, and of
    // everything sent for this input.
    uint32_t optimal_length;
    uint32_t static_length;
    uint64_t compressed_length;

    // The block's frequencies at its latest checkpoint (every 4,096 items) and their ideal
    // size in bits (in 1/65536 units).
    uint16_t checkpoint_literal[deflate::literal_codes];
    uint16_t checkpoint_distance[deflate::distance_codes];
    int64_t checkpoint_bits;

    deflate::literal_tree literal;
    deflate::distance_tree distance;
    deflate::bit_length_tree bit_length;

    // Scratch of the tree builder.
    uint32_t heap[deflate::literal_tree::nodes];
    uint32_t heap_length;
    uint32_t heap_max;
    uint8_t depth[deflate::literal_tree::nodes];
    uint16_t length_count[deflate::max_bits + 1];

    deflate::bit_writer bits;
    const char* failure; // the first internal check that failed, or null

    uint16_t item_value[deflate::max_block_items + 1];
    uint16_t item_distance[deflate::max_block_items + 1];
    deflate::window_position head[deflate::hash_size];
    // The latest position of each three-byte string, without a chain: per entry the position
    // (low 16 bits) and the rest of the string's identity (see deflate_window.h).
    uint32_t head3[deflate::hash3_size];
    // The chain link of every window position (the previous position with the same hash);
    // one entry per position, so that following a chain needs no masking.
    deflate::window_position prev[deflate::window_size];
    alignas(8) uint8_t window[deflate::window_size + deflate::window_padding];
};

namespace deflate {

// Remembers the first internal check that failed; compression goes on.
inline void record_failure(DeflateState& s, const char* message) {
    if (s.failure == nullptr) {
        s.failure = message;
    }
}

} // namespace deflate

} // namespace zel::zip
