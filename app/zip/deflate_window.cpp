#include "app/zip/deflate_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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

void rebase_links(window_position* to, const window_position* from, uint32_t count) {
    static_assert(sizeof(window_position) == 2 && window_half == 0x8000);
    for (uint32_t n = 0; n < count; n += 2) {
        uint32_t pair;
        std::memcpy(&pair, from + n, sizeof pair);
        pair = rebase_pair(pair);
        std::memcpy(to + n, &pair, sizeof pair);
    }
}

// Moves the upper half of the window down; chain entries that pointed below it become none.
void slide(DeflateState& s) {
    std::memcpy(s.window, s.window + window_half, window_half);
    s.match_start -= window_half;
    s.strstart -= window_half;
    s.block_start -= static_cast<int32_t>(window_half);
    rebase_links(s.head, s.head, hash_size);
    rebase_links(s.head3, s.head3, hash3_size);
    // Links of the upper half move down; the upper half is written again as positions there
    // are inserted, before any chain can lead to them.
    rebase_links(s.prev, s.prev + window_half, window_half);
}

} // namespace

void prime_window(DeflateState& s) {
    std::fill(std::begin(s.head), std::end(s.head), window_position{0});
    std::fill(std::begin(s.head3), std::end(s.head3), window_position{0});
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
