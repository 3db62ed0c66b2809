/*
 * Tries each start position from the left and compares the whole pattern there; both entry points
 * share one template, which differs only in folding the text byte.
 */
#include "framework/hashing/search/search_short.h"

#include "framework/hashing/search/case_fold.h"

namespace zel::crypto {
namespace {

template <bool fold_case>
const void* search(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length) {
    const auto* t = static_cast<const uint8_t*>(text);
    const auto* pat = static_cast<const uint8_t*>(pattern);
    // This check also keeps the unsigned subtraction below from wrapping. With 5 text bytes and a
    // pattern of 2, starts 0 to 3 are tried.
    if (pattern_length == 0 || pattern_length > text_length) {
        return nullptr;
    }
    for (uint32_t start = 0; start <= text_length - pattern_length; ++start) {
        if (bytes_match<fold_case>(t + start, pat, pattern_length)) {
            return t + start;
        }
    }
    return nullptr;
}

} // namespace

const void* search_short(const void* text, uint32_t text_length, const void* pattern, uint32_t pattern_length) {
    return search<false>(text, text_length, pattern, pattern_length);
}

// The pattern itself is not folded, so a lower-case letter in it can never match.
const void* search_short_nocase(const void* text, uint32_t text_length, const void* pattern,
                                uint32_t pattern_length) {
    return search<true>(text, text_length, pattern, pattern_length);
}

} // namespace zel::crypto
