// deflate_window.h: the sliding window of a deflate run: reading input into it, sliding it
// by half, the hash chains of four-byte strings and the table of the latest three-byte ones.
//
//   prime_window(s);
//   const earlier_strings found = insert_string(s, s.strstart);
//   if (s.lookahead < min_lookahead) fill_window(s);
#pragma once
#include "app/zip/deflate/deflate_load.h"
#include "app/zip/deflate/deflate_state.h"

namespace zel::zip::deflate {

// Multiplicative hashes: every position hashes on its own (no running value), so inserting a
// run of positions has no chain of dependent steps.
inline uint32_t hash4(const uint8_t* p) {
    return (load32(p) * 0x9E3779B1u) >> (32 - hash_bits);
}

// The three bytes at p times an odd number, modulo 2^24: one-to-one, so its top bits index the
// three-byte table and its other bits, kept in the entry, tell whether the entry holds the
// same three bytes, without reading the window.
struct three_bytes {
    uint32_t index;
    uint32_t tag; // above the position, as in the entry
};
inline three_bytes identify3(const uint8_t* p) {
    const uint32_t identity = ((load32(p) << 8) * 0x9E3779B1u) >> 8;
    return {identity >> (24 - hash3_bits), identity << 16};
}

// What inserting a position finds before it (0: none): the head of its four-byte chain and the
// latest position with the same three bytes.
struct earlier_strings {
    uint32_t chain;
    uint32_t nearest3;
};

// Inserts the string at position p; its four bytes are read, whether or not the fourth is input.
inline earlier_strings insert_string(DeflateState& s, uint32_t p) {
    const uint8_t* const at = s.window + p;
    const uint32_t h4 = hash4(at);
    const three_bytes id = identify3(at);
    const uint32_t entry3 = s.head3[id.index];
    const earlier_strings found{s.head[h4], (entry3 & 0xFFFF0000) == id.tag ? entry3 & 0xFFFF : 0};
    s.prev[p] = static_cast<window_position>(found.chain);
    s.head[h4] = static_cast<window_position>(p);
    s.head3[id.index] = id.tag | p;
    return found;
}

// Inserts the strings at positions first..last (none when last < first).
inline void insert_strings(DeflateState& s, uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; ++p) {
        const uint8_t* const at = s.window + p;
        const uint32_t h4 = hash4(at);
        s.prev[p] = s.head[h4];
        s.head[h4] = static_cast<window_position>(p);
        const three_bytes id = identify3(at);
        s.head3[id.index] = id.tag | p;
    }
}

// Clears the chains and reads the first 64 KiB.
void prime_window(DeflateState& s);

// Slides the window when the current position nears its end, then reads into the free room,
// until the look-ahead is full or the input has ended.
void fill_window(DeflateState& s);

} // namespace zel::zip::deflate
