// deflate_window.h: the sliding window of a deflate run: reading input into it, sliding it
// by half, and the hash chains of three-byte strings.
//
//   prime_window(s);
//   const uint32_t candidate = insert_string(s, s.strstart);
//   if (s.lookahead < min_lookahead) fill_window(s);
#pragma once
#include "app/zip/deflate_state.h"

namespace zel::zip::deflate {

// The hash with the byte two positions after p added; p's string then hashes to the result.
inline uint32_t next_hash(const DeflateState& s, uint32_t p) {
    return ((s.hash << hash_shift) ^ s.window[p + 2]) & hash_mask;
}

// Inserts the string at position p into its chain; returns the previous head (0: none).
inline uint32_t insert_string(DeflateState& s, uint32_t p) {
    s.hash = next_hash(s, p);
    const uint32_t head = s.head[s.hash];
    s.prev[p] = static_cast<window_position>(head);
    s.head[s.hash] = static_cast<window_position>(p);
    return head;
}

// Inserts the strings at positions first..last (none when last < first) one after another.
inline void insert_strings(DeflateState& s, uint32_t first, uint32_t last) {
    uint32_t hash = s.hash;
    for (uint32_t p = first; p <= last; ++p) {
        hash = ((hash << hash_shift) ^ s.window[p + 2]) & hash_mask;
        s.prev[p] = s.head[hash];
        s.head[hash] = static_cast<window_position>(p);
    }
    s.hash = hash;
}

// Clears the chains, reads the first 64 KiB and starts the hash.
void prime_window(DeflateState& s);

// Slides the window when the current position nears its end, then reads into the free room,
// until the look-ahead is full or the input has ended.
void fill_window(DeflateState& s);

} // namespace zel::zip::deflate
