// text_hash.cpp: see text_hash.h.
#include "framework/settings/paths/text_hash.h"

namespace zel::settings {

// Folds both bytes of each code unit into a running 32-bit value, xor before multiply, with
// unsigned wrap-around; empty text returns the offset basis.
std::uint32_t Fnv1a32(std::wstring_view text) noexcept {
    std::uint32_t hash = fnv1a_offset_basis;
    for (const wchar_t unit : text) {
        for (const std::uint32_t byte : {static_cast<std::uint32_t>(unit) & 0xFFu,
                                         (static_cast<std::uint32_t>(unit) >> 8) & 0xFFu}) {
            hash = (hash ^ byte) * fnv1a_prime;
        }
    }
    return hash;
}

} // namespace zel::settings
