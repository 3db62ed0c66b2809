// system_message.h: the system's own text for a Win32 code, as people are shown it.
//
//   std::wstring text = zel::system_message(ERROR_ACCESS_DENIED);  // "Access denied."
#pragma once
#include <cstdint>
#include <string>

namespace zel {

// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT): the language of the user.
inline constexpr uint16_t user_default_language = 0x0400;

// The text without its closing line end, at most 1,023 characters; empty when the system has none
// (in that language).
std::wstring system_message(uint32_t code, uint16_t language = user_default_language);

} // namespace zel
