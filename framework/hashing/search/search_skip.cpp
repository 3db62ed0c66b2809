#include "framework/hashing/search/search_skip.h"

#include "framework/hashing/search/case_fold.h"

namespace zel::crypto {
namespace {

// The window's last byte moves by the table's shift; a shift of 0 means it equals the pattern's
// last byte, so the rest of the window is compared, and a mismatch moves it on by one.
template <bool fold_case>
const void* search(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length,
                   const uint8_t* skip_table) {
    const auto* t = static_cast<const uint8_t*>(text);
    const auto* pat = static_cast<const uint8_t*>(pattern);
    if (pattern_length == 0 || pattern_length > text_length) {
        return nullptr;
    }
    uint32_t last = pattern_length - 1;
    while (last < text_length) {
        const uint8_t shift = skip_table[t[last]];
        if (shift != 0) {
            last += shift;
            continue;
        }
        const uint8_t* window = t + last - (pattern_length - 1);
        if (bytes_match<fold_case>(window, pat, pattern_length - 1)) {
            return window;
        }
        ++last;
    }
    return nullptr;
}

} // namespace

const void* search_skip(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length,
                        const uint8_t* skip_table) {
    return search<false>(text, text_length, pattern, pattern_length, skip_table);
}

const void* search_skip_nocase(const void* text, uint32_t text_length, const void* pattern,
                               uint32_t pattern_length, const uint8_t* skip_table) {
    return search<true>(text, text_length, pattern, pattern_length, skip_table);
}

} // namespace zel::crypto
