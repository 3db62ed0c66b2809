// deflate_match.h: the search for the longest match along a hash chain, inlined into the
// compression loops (it is where deflate spends most of its time).
//
//   const uint32_t candidate = insert_string(s, s.strstart);
//   if (candidate != 0) s.match_length = longest_match(s, candidate);
#pragma once
#include "app/zip/deflate_state.h"

#include <algorithm>
#include <cstring>

namespace zel::zip::deflate {

namespace match_detail {

inline uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The number of equal leading bytes of a and b, at most max_match, eight bytes per step.
// Both may be read up to 7 bytes past max_match.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b) {
    for (uint32_t n = 0; n < max_match; n += 8) {
        if (const uint32_t low = load32(a + n) ^ load32(b + n); low != 0) {
            return std::min(n + (static_cast<uint32_t>(__builtin_ctz(low)) >> 3), max_match);
        }
        if (const uint32_t high = load32(a + n + 4) ^ load32(b + n + 4); high != 0) {
            return std::min(n + 4 + (static_cast<uint32_t>(__builtin_ctz(high)) >> 3), max_match);
        }
    }
    return max_match;
}

// Walks the chain from candidate to the first candidate whose four bytes at `at` (masked)
// equal word, and returns it; 0 when the chain ends first (a candidate not above limit, or
// `chain` candidates seen). chain counts the candidates still allowed, this one included.
// Most candidates fail this one comparison, so this loop is where deflate spends its time.
template <uint32_t Mask>
inline uint32_t next_fitting(const uint8_t* at, const window_position* prev, uint32_t candidate, uint32_t word,
                             uint32_t limit, uint32_t& chain) {
    const auto fits = [&](uint32_t c) { return (load32(at + c) & Mask) == word; };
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

// The longest match (at most max_match) of the string at strstart along the chain from
// candidate; sets s.match_start when it finds one longer than s.prev_length, and returns
// s.prev_length otherwise. Always inlined: on short chains a call would cost more than the
// search.
[[gnu::always_inline]] inline uint32_t longest_match(DeflateState& s, uint32_t candidate) {
    using match_detail::common_length;
    using match_detail::load32;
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
    const auto next = [&](uint32_t c) {
        c = prev[c];
        return c <= limit || --chain == 0 ? 0 : c;
    };

    // A candidate can only be longer when it agrees up to byte `best`: while best is 2 those
    // are the first three bytes, later the four bytes ending at best. This one comparison
    // rejects most candidates.
    if (best < min_match) {
        candidate = next_fitting<0x00FFFFFF>(window, prev, candidate, load32(scan) & 0x00FFFFFF, limit, chain);
        if (candidate == 0) {
            return best;
        }
        s.match_start = candidate;
        best = common_length(scan, window + candidate);
        if (best >= nice || (candidate = next(candidate)) == 0) {
            return best;
        }
    }
    const uint8_t* at = window + best - 3;
    uint32_t word = load32(scan + best - 3);
    for (;;) {
        candidate = next_fitting<0xFFFFFFFF>(at, prev, candidate, word, limit, chain);
        if (candidate == 0) {
            return best;
        }
        if (const uint32_t length = common_length(scan, window + candidate); length > best) {
            s.match_start = candidate;
            best = length;
            if (best >= nice) {
                return best;
            }
            at = window + best - 3;
            word = load32(scan + best - 3);
        }
        if ((candidate = next(candidate)) == 0) {
            return best;
        }
    }
}

} // namespace zel::zip::deflate
