// case_fold.h: the ASCII case-folding table and the byte comparison of the byte searches.
//
// The table maps 'a' to 'z' to 'A' to 'Z' and every other byte to itself; patterns of the
// case-insensitive searches are given in upper case and text bytes are folded before comparing.
//
//   bool same = zel::crypto::case_fold_table[text_byte] == upper_pattern_byte;
//   bool hit = zel::crypto::bytes_match<true>(window, upper_pattern, pattern_length);
#pragma once
#include <array>
#include <cstdint>

namespace zel::crypto {

inline constexpr std::array<uint8_t, 256> case_fold_table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    }
    return t;
}();

// Whether count text bytes equal the pattern's, the text folded first when fold_case is set.
template <bool fold_case>
inline bool bytes_match(const uint8_t* text, const uint8_t* pattern, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if ((fold_case ? case_fold_table[text[i]] : text[i]) != pattern[i]) {
            return false;
        }
    }
    return true;
}

} // namespace zel::crypto
