// report_value_text.h: the DATA text of a report leaf's value in "xmltree.xml", both ways.
//
// Numbers are written in decimal (type 1 and 7 unsigned, 4 and 5 signed), texts as they are,
// bytes in base64, flags as "1" (0xFFFF) or "0". Reading back gives the value a leaf then
// holds: 4 bytes for types 4, 7 and 8, 8 bytes for type 5, 2 bytes for type 1.
//
//   std::optional<std::wstring> data = zel::report::data_text(cLeaf::int32_value, bytes);   // L"-5"
//   auto value = zel::report::value_from_data(cLeaf::bytes_value, L"QQ==");              // {0x41}
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::report {

// None for a type written without DATA (3 and unknown types).
std::optional<std::wstring> data_text(int32_t type, const std::vector<uint8_t>& value);

// None when the type reads back without value (3 and unknown types) or the text does not
// decode (base64 that is truncated, illegal or empty).
std::optional<std::vector<uint8_t>> value_from_data(int32_t type, const std::wstring& text);

// The wide text stored in a value, up to its terminator or the end of the value.
std::wstring stored_text(const std::vector<uint8_t>& value);

// The first bytes of a value as a number; missing bytes count as zero.
template <class Number>
Number stored_number(const std::vector<uint8_t>& value) noexcept;

} // namespace zel::report
