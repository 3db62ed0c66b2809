// base64.h: base64 encoding and decoding (RFC 4648: "+" and "/", "=" padding, no line breaks).
//
// Decoding is strict: a length that is 0 or not a multiple of 4, a character outside the
// alphabet, or "=" anywhere but in the last one or two places gives an empty result, never
// bytes made from garbage.
//
//   std::string text = zel::base64_encode("foobar");            // "Zm9vYmFy"
//   std::vector<uint8_t> bytes = zel::base64_decode(L"Zm9vYmFy"); // "foobar"
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

std::string base64_encode(std::string_view bytes);

std::vector<uint8_t> base64_decode(std::wstring_view text);

} // namespace zel
