// find_line_break.h: the first CR (13) or LF (10) in a byte range.
//
// Reads only the length bytes given.
//
//   auto* eol = static_cast<const char*>(zel::crypto::find_line_break(text, length));
//   if (eol == nullptr) { /* no line break */ }
#pragma once
#include <cstdint>

namespace zel::crypto {

// The address of the first byte equal to 13 or 10, or null when there is none.
const void* find_line_break(const void* data, uint32_t length);

} // namespace zel::crypto
