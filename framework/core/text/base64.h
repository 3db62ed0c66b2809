// base64.h: base64 encoding (RFC 4648: "+" and "/", "=" padding, no line breaks).
//
//   std::string text = zel::base64_encode("foobar");   // "Zm9vYmFy"
#pragma once
#include <string>
#include <string_view>

namespace zel {

std::string base64_encode(std::string_view bytes);

} // namespace zel
