// text_hash.h: the 32-bit FNV-1a hash of wide text (over its UTF-16 code units, low byte first).
// Name tables hash the fold of a name (zel::nocase::fold), so that names equal without regard to
// case share a hash.
//
//   zel::settings::Fnv1a32(L"avcfg://settings/Common/Key");              // 0xb273f11d
//   zel::settings::Fnv1a32(zel::nocase::fold(L"AVCFG://x"));            // same as for L"avcfg://x"
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::settings {

inline constexpr std::uint32_t fnv1a_offset_basis = 2166136261u;
inline constexpr std::uint32_t fnv1a_prime = 16777619u;

std::uint32_t Fnv1a32(std::wstring_view text) noexcept;

} // namespace zel::settings
