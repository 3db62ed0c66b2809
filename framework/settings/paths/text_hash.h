// text_hash.h: the 32-bit FNV-1a hash of wide text (over its UTF-16 code units, low byte first)
// and the case folding that name tables hash with, so that names equal without regard to case
// share a hash.
//
//   zel::settings::Fnv1a32(L"avcfg://settings/Common/Key");              // 0xb273f11d
//   zel::settings::Fnv1a32(zel::settings::FoldCase(L"AVCFG://x"));      // same as for L"avcfg://x"
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::settings {

inline constexpr std::uint32_t fnv1a_offset_basis = 2166136261u;
inline constexpr std::uint32_t fnv1a_prime = 16777619u;

std::uint32_t Fnv1a32(std::wstring_view text) noexcept;

// Lower case, character by character, in the process's current locale.
std::wstring FoldCase(std::wstring_view text);

} // namespace zel::settings
