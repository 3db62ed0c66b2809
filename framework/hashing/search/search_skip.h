// search_skip.h: byte-pattern search driven by a caller-built skip table.
//
// The table holds, for every byte value, how far the window may move when that byte sits under
// the pattern's last position, and 0 for the pattern's last byte itself. Matches lie wholly
// inside the text. For the case-insensitive search the pattern is given in upper case and the
// table covers both cases of every letter; text bytes are folded through case_fold_table.
//
//   const void* hit = zel::crypto::search_skip(text, text_length, "needle", 6, skip);
#pragma once
#include <cstdint>

namespace zel::crypto {

// The first occurrence of the pattern (length at least 2), or null.
const void* search_skip(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length,
                        const uint8_t* skip_table);
const void* search_skip_nocase(const void* text, uint32_t text_length, const void* pattern,
                               uint32_t pattern_length, const uint8_t* skip_table);

} // namespace zel::crypto
