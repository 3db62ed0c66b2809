#include "app/zip/deflate/deflate_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <emmintrin.h>

namespace zel::zip::deflate {
namespace {

uint32_t read_input(DeflateState& s, uint8_t* buffer, uint32_t count) {
    return s.end_of_input ? 0 : s.source->read(buffer, count);
}

// Links into the lower half of the window become none, the others move down by half: on two
// 16-bit links at once, keeping the low 15 bits of a link whose top bit is set.
uint32_t rebase_pair(uint32_t pair) {
    return pair & ((pair >> 15) & 0x00010001) * 0x7FFF;
}

void rebase_links_portable(window_position* to, const window_position* from, uint32_t count) {
    static_assert(sizeof(window_position) == 2 && window_half == 0x8000);
    for (uint32_t n = 0; n < count; n += 2) {
        uint32_t pair;
        std::memcpy(&pair, from + n, sizeof pair);
        pair = rebase_pair(pair);
        std::memcpy(to + n, &pair, sizeof pair);
    }
}

// The same on eight links at once: subtracting half with unsigned saturation does both.
[[gnu::target("sse2")]] void rebase_links_sse2(window_position* to, const window_position* from, uint32_t count) {
    const __m128i half = _mm_set1_epi16(static_cast<short>(window_half));
    for (uint32_t n = 0; n < count; n += 8) {
        const __m128i links = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), _mm_subs_epu16(links, half));
    }
}

void rebase_links(const DeflateState& s, window_position* to, const window_position* from, uint32_t count) {
    if (s.sse2) {
        rebase_links_sse2(to, from, count);
    } else {
        rebase_links_portable(to, from, count);
    }
}

// The three-byte table: the position in the low half of each entry, the tag above it stays.
void rebase_tagged_portable(uint32_t* entries, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
        entries[n] = (entries[n] & 0xFFFF0000) | (rebase_pair(entries[n]) & 0xFFFF);
    }
}

[[gnu::target("sse2")]] void rebase_tagged_sse2(uint32_t* entries, uint32_t count) {
    const __m128i half_below_tags = _mm_set1_epi32(static_cast<int>(window_half));
    for (uint32_t n = 0; n < count; n += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + n), _mm_subs_epu16(four, half_below_tags));
    }
}

// Moves the upper half of the window down; chain entries that pointed below it become none.
void slide(DeflateState& s) {
    static_assert(hash_size % 8 == 0 && hash3_size % 8 == 0 && window_half % 8 == 0, "whole groups of eight links");
    std::memcpy(s.window, s.window + window_half, window_half);
    s.match_start -= window_half;
    s.strstart -= window_half;
    s.block_start -= static_cast<int32_t>(window_half);
    rebase_links(s, s.head, s.head, hash_size);
    if (s.sse2) {
        rebase_tagged_sse2(s.head3, hash3_size);
    } else {
        rebase_tagged_portable(s.head3, hash3_size);
    }
    // Links of the upper half move down; the upper half is written again as positions there
    // are inserted, before any chain can lead to them.
    rebase_links(s, s.prev, s.prev + window_half, window_half);
}

} // namespace

void prime_window(DeflateState& s) {
    std::fill(std::begin(s.head), std::end(s.head), window_position{0});
    std::fill(std::begin(s.head3), std::end(s.head3), uint32_t{0});
    s.strstart = 0;
    s.block_start = 0;
    s.lookahead = read_input(s, s.window, window_size);
    if (s.lookahead == 0) {
        s.end_of_input = true;
        return;
    }
    while (s.lookahead < min_lookahead && !s.end_of_input) {
        fill_window(s);
    }
}

void fill_window(DeflateState& s) {
    do {
        uint32_t room = window_size - s.lookahead - s.strstart;
        if (s.strstart >= window_half + max_distance) {
            slide(s);
            room += window_half;
        }
        if (room < 2) {
            record_failure(s, "more < 2");
        }
        const uint32_t read = read_input(s, s.window + s.strstart + s.lookahead, room);
        if (read == 0) {
            s.end_of_input = true;
        } else {
            s.lookahead += read;
        }
    } while (s.lookahead < min_lookahead && !s.end_of_input);
    // While input remains, every match search has its full look-ahead within the window.
    if (!s.end_of_input && s.strstart > window_size - min_lookahead) {
        record_failure(s, "no future");
    }
}

} // namespace zel::zip::deflate
