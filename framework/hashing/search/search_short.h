// search_short.h: search for a pattern of 1 to 4 bytes.
//
// Reads only the text given and reports only occurrences wholly inside it. The case-insensitive
// form takes the pattern in upper case and folds text bytes through case_fold_table.
//
//   const void* hit = zel::crypto::search_short(text, text_length, "\r\n", 2);
#pragma once
#include <cstdint>

namespace zel::crypto {

// The first occurrence of the pattern (length 1 to 4), or null.
const void* search_short(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length);
const void* search_short_nocase(const void* text, uint32_t text_length, const void* pattern,
                                uint32_t pattern_length);

} // namespace zel::crypto
