// base64_decode.h: zel::net::base64Decode, the decoder for base64 texts that travel with
// requests and installer data.
//
// Standard alphabet with "=" padding (RFC 4648). A count that is 0 or not a multiple of 4, a
// character outside the alphabet, or padding anywhere but at the end gives an empty result.
//
//   auto bytes = zel::net::base64Decode(L"Zm9vYg==", 8);   // "foob"
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::net {

std::vector<uint8_t> base64Decode(const wchar_t* text, size_t count);

} // namespace zel::net
