// deflate_window.h: the sliding window of a deflate run: reading input into it, sliding it
// by half, the hash chains of four-byte strings and the table of the latest three-byte ones.
//
//   prime_window(s);
//   const earlier_strings found = insert_string(s, s.strstart);
//   if (s.lookahead < min_lookahead) fill_window(s);
#pragma once
#include "app/zip/deflate_load.h"
#include "app/zip/deflate_state.h"

namespace zel::zip::deflate {

// Multiplicative hashes: every position hashes on its own (no running value), so inserting a
// run of positions has no chain of dependent steps.
inline uint32_t hash4(const uint8_t* p) {
    return (load32(p) * 0x9E3779B1u) >> (32 - hash_bits);
}
inline uint32_t hash3(const uint8_t* p) {
    return ((load32(p) << 8) * 0x9E3779B1u) >> (32 - hash3_bits);
}

// What inserting a position finds before it (0: none): the head of its four-byte chain and the
// latest position with the same three-byte hash.
struct earlier_strings {
    uint32_t chain;
    uint32_t nearest3;
};

// Inserts the string at position p; its four bytes are read, whether or not the fourth is input.
inline earlier_strings insert_string(DeflateState& s, uint32_t p) {
    const uint8_t* const at = s.window + p;
    const uint32_t h4 = hash4(at);
    const uint32_t h3 = hash3(at);
    const earlier_strings found{s.head[h4], s.head3[h3]};
    s.prev[p] = static_cast<window_position>(found.chain);
    s.head[h4] = static_cast<window_position>(p);
    s.head3[h3] = static_cast<window_position>(p);
    return found;
}

// Inserts the strings at positions first..last (none when last < first).
inline void insert_strings(DeflateState& s, uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; ++p) {
        const uint8_t* const at = s.window + p;
        const uint32_t h4 = hash4(at);
        s.prev[p] = s.head[h4];
        s.head[h4] = static_cast<window_position>(p);
        s.head3[hash3(at)] = static_cast<window_position>(p);
    }
}

// Clears the chains and reads the first 64 KiB.
void prime_window(DeflateState& s);

// Slides the window when the current position nears its end, then reads into the free room,
// until the look-ahead is full or the input has ended.
void fill_window(DeflateState& s);

} // namespace zel::zip::deflate
