// system_message.h: the system's own text for a Win32 code, as people are shown it.
//
//   std::wstring text = zel::system_message(ERROR_ACCESS_DENIED);  // "Access denied."
#pragma once
#include <cstdint>
#include <string>

namespace zel {

// The text without its closing line end, at most 1,023 characters; empty when the system has none.
std::wstring system_message(uint32_t code);

} // namespace zel
