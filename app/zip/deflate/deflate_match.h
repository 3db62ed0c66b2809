// deflate_match.h: the search for the longest match along a hash chain, inlined into the
// compression loops (it is where deflate spends most of its time).
//
//   const earlier_strings found = insert_string(s, s.strstart);
//   s.match_length = longest_match<portable_compare>(s, found);
#pragma once
#include "app/zip/deflate/deflate_compare.h"
#include "app/zip/deflate/deflate_load.h"
#include "app/zip/deflate/deflate_state.h"
#include "app/zip/deflate/deflate_window.h"

namespace zel::zip::deflate {

namespace match_detail {

// Walks the chain from candidate to the first candidate whose four bytes at `at` equal word,
// and returns it; 0 when the chain ends first (a candidate not above limit, or `chain`
// candidates seen). chain counts the candidates still allowed, this one included.
// Most candidates fail this one comparison, so this loop is where deflate spends its time.
inline uint32_t next_fitting(const uint8_t* at, const window_position* prev, uint32_t candidate, uint32_t word,
                             uint32_t limit, uint32_t& chain) {
    const auto fits = [&](uint32_t c) { return load32(at + c) == word; };
    const auto step = [&](uint32_t c) { return uint32_t{prev[c]}; };
    // Four candidates per round while the count cannot run out within it.
    while (chain > 4) {
        if (fits(candidate)) {
            return candidate;
        }
        if ((candidate = step(candidate)) <= limit) {
            return 0;
        }
        if (fits(candidate)) {
            chain -= 1;
            return candidate;
        }
        if ((candidate = step(candidate)) <= limit) {
            return 0;
        }
        if (fits(candidate)) {
            chain -= 2;
            return candidate;
        }
        if ((candidate = step(candidate)) <= limit) {
            return 0;
        }
        if (fits(candidate)) {
            chain -= 3;
            return candidate;
        }
        if ((candidate = step(candidate)) <= limit) {
            return 0;
        }
        chain -= 4;
    }
    for (;;) {
        if (fits(candidate)) {
            return candidate;
        }
        if ((candidate = step(candidate)) <= limit || --chain == 0) {
            return 0;
        }
    }
}

} // namespace match_detail

// The longest match (at most max_match) of the string at strstart among the earlier strings
// found: sets s.match_start when it finds one longer than s.prev_length, and returns
// s.prev_length otherwise. Always inlined: on short chains a call would cost more than the
// search.
template <class Compare>
[[gnu::always_inline]] inline uint32_t longest_match(DeflateState& s, earlier_strings found) {
    using match_detail::next_fitting;
    uint32_t chain = s.max_chain;
    uint32_t best = s.prev_length;
    if (best >= s.good_length) {
        chain >>= 2;
    }
    const uint32_t nice = s.nice_length;
    const uint32_t limit = s.strstart > max_distance ? s.strstart - max_distance : 0;
    const uint8_t* const window = s.window;
    const uint8_t* const scan = window + s.strstart;
    const window_position* const prev = s.prev;

    // A match of three can only come from the latest string with the same three bytes: it is
    // the nearest, and the chain holds every longer one.
    if (best < min_match && found.nearest3 > limit) {
        s.match_start = found.nearest3;
        best = min_match;
    }
    uint32_t candidate = found.chain;
    if (candidate <= limit) {
        return best;
    }
    // A candidate can only be longer when it agrees in the four bytes ending at byte `best` (the
    // first four while best is below four). This one comparison rejects most candidates.
    const auto check_offset = [](uint32_t length) { return std::max(length, min_match) - 3; };
    const uint8_t* at = window + check_offset(best);
    uint32_t word = load32(scan + check_offset(best));
    for (;;) {
        candidate = next_fitting(at, prev, candidate, word, limit, chain);
        if (candidate == 0) {
            return best;
        }
        if (const uint32_t length = Compare::common_length(scan, window + candidate); length > best) {
            s.match_start = candidate;
            best = length;
            if (best >= nice) {
                return best;
            }
            at = window + best - 3;
            word = load32(scan + best - 3);
        }
        if ((candidate = prev[candidate]) <= limit || --chain == 0) {
            return best;
        }
    }
}

} // namespace zel::zip::deflate
