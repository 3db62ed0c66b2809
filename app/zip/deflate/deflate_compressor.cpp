/*
 * Compresses a source into one deflate stream. deflate_stream picks the string comparison and
 * calls deflate_stream_using, which resets the state, runs the greedy loop for levels 1 to 3 or
 * the lazy loop above them, and then emits the final block. Both loops work on the shared
 * DeflateState: they enter strings into the chains, measure earlier ones, tally literals or
 * matches, and emit a block when the tally asks for it. strstart and lookahead have to move by the
 * same amount, and fill_window tops up the look-ahead while input remains.
 */
#include "app/zip/deflate/deflate_compressor.h"

#include "app/zip/deflate/deflate_block.h"
#include "app/zip/deflate/deflate_match.h"
#include "app/zip/deflate/deflate_window.h"
#include "framework/hashing/crypto_context.h"

#include <algorithm>

namespace zel::zip {
namespace deflate {
namespace {

// level indexes level_table directly, so the caller checks its range first.
void start_file(DeflateState& s, int level, deflate_source& source) {
    const level_parameters& tuning = level_table[level];
    s.level = level;
    s.good_length = tuning.good_length;
    s.max_lazy = tuning.max_lazy;
    s.nice_length = tuning.nice_length;
    s.max_chain = tuning.max_chain;
    s.source = &source;
    s.end_of_input = false;
    // One below min_match stands for "no match", so the first position cannot emit a previous one.
    s.match_length = s.prev_length = min_match - 1;
    s.match_start = s.prev_match = 0;
    s.match_available = false;
    s.compressed_length = 0;
    start_block(s);
    prime_window(s);
}

// lazy_step also returns end_of_input to mean "carry on"; its callers test only for write_failed.
enum class stop { end_of_input, cancelled, write_failed };

// Emits a block that is not the last; false once the sink has refused output.
bool emit_inner_block(DeflateState& s) {
    emit_block(s, false);
    return !s.bits.failed();
}

// One position of lazy matching: a match found at one position is kept only when the next
// position does not start a longer one. With Tail false the caller guarantees a full
// look-ahead (input remains), which spares the checks against the end of the input.
template <class Compare, bool Tail>
[[gnu::always_inline]] inline stop lazy_step(DeflateState& s) {
    earlier_strings found{0, 0};
    // A string needs min_match bytes to be entered; near the end found stays zero and no search
    // runs.
    if (!Tail || s.lookahead >= min_match) {
        found = insert_string(s, s.strstart);
    }
    s.prev_length = s.match_length;
    s.prev_match = s.match_start;
    s.match_length = min_match - 1;

    // A previous match of max_lazy or more is good enough: the search is skipped, match_length
    // stays below min_match, and the previous match is taken below.
    if ((found.chain | found.nearest3) != 0 && s.prev_length < s.max_lazy) {
        // Lowered for the rest of the file, which is sound because look-ahead only shrinks once
        // input has ended; start_file restores it.
        if (Tail && s.nice_length > s.lookahead) {
            s.nice_length = s.lookahead;
        }
        s.match_length = longest_match<Compare>(s, found);
        // The comparison can run on into window bytes beyond the input, so the length is cut to
        // what is really there.
        if (Tail && s.match_length > s.lookahead) {
            s.match_length = s.lookahead;
        }
        // A shortest match this far back is dropped, since coding its distance can cost more than
        // the literals it replaces.
        if (s.match_length == min_match && s.strstart - s.match_start > too_far) {
            s.match_length = min_match - 1;
        }
    }

    // A tie goes to the earlier match, which began at strstart - 1. With strstart 101, prev_match
    // 40 and prev_length 5, the distance is 60 and bytes 100 to 104 are covered. 100 and 101 are
    // already in the chains, so 102 to 104 are inserted, and strstart moves on by 4 to 105.
    if (s.prev_length >= min_match && s.match_length <= s.prev_length) {
        const bool end = tally_match(s, s.strstart - 1 - s.prev_match, s.prev_length);
        // The positions the match covers go into the chains, as far as three bytes of input
        // follow them.
        const uint32_t last_covered = s.strstart + s.prev_length - 2;
        insert_strings(s, s.strstart + 1,
                       Tail ? std::min(last_covered, s.strstart + s.lookahead - min_match) : last_covered);
        s.lookahead -= s.prev_length - 1;
        s.strstart += s.prev_length - 1;
        s.match_available = false;
        s.match_length = min_match - 1;
        if (end && !emit_inner_block(s)) {
            return stop::write_failed;
        }
    } else if (s.match_available) {
        // The byte before strstart becomes a literal, while any match found here stays pending for
        // the next step. The block has to go out before strstart advances, because emit_block
        // takes strstart as the end of the tallied bytes.
        if (tally_literal(s, s.window[s.strstart - 1]) && !emit_inner_block(s)) {
            return stop::write_failed;
        }
        ++s.strstart;
        --s.lookahead;
    } else {
        // Nothing is tallied yet: this byte waits until the next position shows whether a longer
        // match starts there.
        s.match_available = true;
        ++s.strstart;
        --s.lookahead;
    }
    return stop::end_of_input;
}

template <class Compare>
[[gnu::always_inline]] inline stop compress_lazy(DeflateState& s, const std::atomic<uint8_t>& cancelled) {
    // While input remains, fill_window keeps at least min_lookahead bytes ahead.
    while (!s.end_of_input) {
        if (cancelled.load(std::memory_order_relaxed) != 0) {
            return stop::cancelled;
        }
        if (lazy_step<Compare, false>(s) == stop::write_failed) {
            return stop::write_failed;
        }
        if (s.lookahead < min_lookahead) {
            fill_window(s);
        }
    }
    while (s.lookahead != 0) {
        if (cancelled.load(std::memory_order_relaxed) != 0) {
            return stop::cancelled;
        }
        if (lazy_step<Compare, true>(s) == stop::write_failed) {
            return stop::write_failed;
        }
    }
    // The last byte may still be waiting. Whether the tally asks for a block end does not matter,
    // as the final block follows at once.
    if (s.match_available) {
        tally_literal(s, s.window[s.strstart - 1]);
    }
    return stop::end_of_input;
}

// The lazy loop once per comparison, each with the comparison inlined into its search.
stop compress_lazy_portable(DeflateState& s, const std::atomic<uint8_t>& cancelled) {
    return compress_lazy<portable_compare>(s, cancelled);
}
[[gnu::target("sse2")]] stop compress_lazy_sse2(DeflateState& s, const std::atomic<uint8_t>& cancelled) {
    return compress_lazy<wide_compare>(s, cancelled);
}

// Greedy matching: every match of three bytes or more is taken at once.
stop compress_greedy(DeflateState& s) {
    while (s.lookahead != 0) {
        earlier_strings found{0, 0};
        if (s.lookahead >= min_match) {
            found = insert_string(s, s.strstart);
        }
        if ((found.chain | found.nearest3) != 0) {
            if (s.nice_length > s.lookahead) {
                s.nice_length = s.lookahead;
            }
            s.match_length = longest_match<portable_compare>(s, found);
            if (s.match_length > s.lookahead) {
                s.match_length = s.lookahead;
            }
        }
        bool end = false;
        if (s.match_length >= min_match) {
            end = tally_match(s, s.strstart - s.match_start, s.match_length);
            s.lookahead -= s.match_length;
            // Here max_lazy limits insertion, not laziness. The look-ahead left after the match
            // must hold min_match bytes so that the last covered position has a full string: a
            // match of 4 at 50 inserts 51 to 53 and goes on at 54.
            if (s.match_length <= s.max_lazy && s.lookahead >= min_match) {
                insert_strings(s, s.strstart + 1, s.strstart + s.match_length - 1);
                s.strstart += s.match_length;
            } else {
                // Too long to insert every position: the positions it covers stay out of the chains.
                s.strstart += s.match_length;
            }
            // Cleared so that a position without a search does not take the old match again.
            s.match_length = 0;
        } else {
            end = tally_literal(s, s.window[s.strstart]);
            --s.lookahead;
            ++s.strstart;
        }
        if (end && !emit_inner_block(s)) {
            return stop::write_failed;
        }
        if (s.lookahead < min_lookahead && !s.end_of_input) {
            fill_window(s);
        }
    }
    return stop::end_of_input;
}

} // namespace
} // namespace deflate

namespace deflate {

compare_path compare_path_for(uint64_t features) {
    return (features & crypto::feature::sse2) != 0 ? compare_path::sse2 : compare_path::portable;
}

} // namespace deflate

deflate_outcome deflate_stream(DeflateState& s, int level, deflate_source& source, deflate_sink& sink,
                               std::span<uint8_t> output_buffer, const std::atomic<uint8_t>& cancelled) {
    // Must come before context() is read for the processor's features.
    crypto::ensure_context();
    return deflate::deflate_stream_using(deflate::compare_path_for(crypto::context().features), s, level, source,
                                         sink, output_buffer, cancelled);
}

deflate_outcome deflate::deflate_stream_using(compare_path path, DeflateState& s, int level, deflate_source& source,
                                              deflate_sink& sink, std::span<uint8_t> output_buffer,
                                              const std::atomic<uint8_t>& cancelled) {
    s.failure = nullptr;
    s.bits.start(output_buffer.data(), static_cast<uint32_t>(output_buffer.size()), &sink);
    if (output_buffer.size() < 16) {
        return {deflate_status::internal_failure, 0, "output buffer too small for in-memory compression"};
    }
    if (level < 1 || level > deflate::max_level) {
        return {deflate_status::internal_failure, 0, "bad pack level"};
    }
    s.sse2 = path == compare_path::sse2;
    deflate::start_file(s, level, source);
    const deflate::stop stop = level <= 3                   ? deflate::compress_greedy(s)
                               : path == compare_path::sse2 ? deflate::compress_lazy_sse2(s, cancelled)
                                                            : deflate::compress_lazy_portable(s, cancelled);
    // No final block is sent, so the stream is incomplete and bytes still in the output buffer are
    // not counted.
    if (stop == deflate::stop::cancelled) {
        return {deflate_status::cancelled, s.bits.bytes_out(), s.failure};
    }
    if (stop == deflate::stop::end_of_input) {
        deflate::emit_block(s, true);
        // compressed_length counts bits, and emit_block adds 7 for the final block so that the
        // shift rounds up: 33 bits become 40, or 5 bytes. Refused bytes are counted too, so a
        // failed sink does not upset the comparison.
        if (s.bits.bytes_out() != s.compressed_length >> 3) {
            deflate::record_failure(s, "bad compressed size");
        }
    }
    // A refused write decides the status even when a failure was recorded; its text is still
    // passed along.
    if (s.bits.failed()) {
        return {deflate_status::write_failed, s.bits.bytes_out(), s.failure};
    }
    return {s.failure == nullptr ? deflate_status::complete : deflate_status::internal_failure, s.bits.bytes_out(),
            s.failure};
}

} // namespace zel::zip
