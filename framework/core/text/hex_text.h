// hex_text.h: bytes to lower-case hexadecimal text and back.
//
//   std::string hex = zel::bytes_to_hex(digest, 32);           // "9f86d0..."
//   std::wstring upper = zel::to_hex(digest, 20, false);       // L"DA39A3..."
//   std::vector<uint8_t> bytes = zel::strings::hex_to_bytes(L"0aFF");  // 0x0A, 0xFF
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel {

// Two lower-case digits per byte, high nibble first.
std::string bytes_to_hex(const void* bytes, std::size_t count);
// The same as wide text, in lower or upper case ("0aff" or "0AFF").
std::wstring to_hex(const void* bytes, std::size_t count, bool lower);

} // namespace zel

namespace zel::strings {

// One byte per pair of digits (either letter case). A text of odd length gives no bytes. A
// character that is not a hexadecimal digit throws zel::exceptions::error with code 13
// (ERROR_INVALID_DATA): the text usually comes from files and other outside data.
std::vector<std::uint8_t> hex_to_bytes(const std::wstring& text);

} // namespace zel::strings
