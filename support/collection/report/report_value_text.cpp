// report_value_text.cpp: DATA texts of report leaf values (see report_value_text.h).
#include "support/collection/report/report_value_text.h"

#include "framework/core/exceptions/format.h"
#include "support/collection/report/decimal_text.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/xml/xml_base64.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace zel::report {
namespace {

// The width of Number fixes the size of the stored value, so callers cast to the exact type the
// leaf should hold.
template <class Number>
std::vector<uint8_t> number_bytes(Number number) {
    std::vector<uint8_t> bytes(sizeof number);
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

std::optional<std::vector<uint8_t>> decoded_base64(const std::wstring& text) {
    XmlError error = XmlError::none;
    const size_t size = XmlBase64::decodeSize(text.c_str(), &error);
    // Empty text ends here, so a type 6 value of zero bytes reads back as no value, not as an
    // empty one.
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    XmlBase64::decode(text.c_str(), bytes.data(), bytes.size(), &error);
    // The error is checked again after decoding, and a partly filled buffer is dropped instead of
    // being returned.
    if (error != XmlError::none) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// The smaller of the two sizes is copied, so neither side is overrun: {0x34, 0x12} read as
// uint32_t gives 0x1234, and a four-byte flag read as uint16_t gives its low word.
template <class Number>
Number stored_number(const std::vector<uint8_t>& value) noexcept {
    Number number{};
    if (!value.empty()) {
        std::memcpy(&number, value.data(), std::min(sizeof number, value.size()));
    }
    return number;
}

// The template's body is visible only in this source file, so other sources can link only to the
// types instantiated here. A new number type needs its own line.
template uint16_t stored_number<uint16_t>(const std::vector<uint8_t>&) noexcept;
template int32_t stored_number<int32_t>(const std::vector<uint8_t>&) noexcept;
template uint32_t stored_number<uint32_t>(const std::vector<uint8_t>&) noexcept;
template int64_t stored_number<int64_t>(const std::vector<uint8_t>&) noexcept;
template uint64_t stored_number<uint64_t>(const std::vector<uint8_t>&) noexcept;

std::wstring stored_text(const std::vector<uint8_t>& value) {
    // The division drops an odd last byte: 5 bytes give 2 characters.
    std::wstring text(value.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) {
        std::memcpy(text.data(), value.data(), text.size() * sizeof(wchar_t));
    }
    // This cuts at the first NUL, which also removes the stored terminator: L"ab" is kept as 6
    // bytes, becomes 3 characters and shrinks to 2. The string's own terminator bounds the scan
    // when the value has none.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

std::optional<std::wstring> data_text(int32_t type, const std::vector<uint8_t>& value) {
    switch (type) {
    case cLeaf::uint16_value:
        return support::format_wide(L"%u", unsigned{stored_number<uint16_t>(value)});
    case cLeaf::text_value:
        return stored_text(value);
    case cLeaf::int32_value:
        return support::format_wide(L"%d", stored_number<int32_t>(value));
    case cLeaf::int64_value:
        return support::format_wide(L"%I64i", stored_number<int64_t>(value));
    case cLeaf::bytes_value:
        // The result is copied into a wstring before the temporary encoder is destroyed at the end
        // of the statement.
        return std::wstring(XmlBase64().encode(value.data(), value.size()));
    case cLeaf::win32_code_value:
        return support::format_wide(L"%u", stored_number<uint32_t>(value));
    case cLeaf::flag_value:
        return stored_number<uint16_t>(value) == cLeaf::flag_true ? L"1" : L"0";
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> value_from_data(int32_t type, const std::wstring& text) {
    switch (type) {
    case cLeaf::uint16_value:
        // The cast keeps the low 16 bits, so "65537" reads as 1.
        return number_bytes(static_cast<uint16_t>(read_decimal(text)));
    case cLeaf::text_value: {
        // The extra character is the terminator that c_str() provides, giving the same bytes as
        // cLeaf::setText.
        std::vector<uint8_t> bytes((text.size() + 1) * sizeof(wchar_t));
        std::memcpy(bytes.data(), text.c_str(), bytes.size());
        return bytes;
    }
    case cLeaf::int32_value:
    case cLeaf::win32_code_value:
        // Signed and unsigned numbers can share this line because only the low 32 bits are kept:
        // "-5" becomes 0xFFFFFFFB, the same four bytes as an int32_t of -5.
        return number_bytes(static_cast<uint32_t>(read_decimal(text)));
    case cLeaf::int64_value:
        return number_bytes(read_decimal(text));
    case cLeaf::bytes_value:
        return decoded_base64(text);
    case cLeaf::flag_value:
        // Only the first character counts, and the result is four bytes wide, as setFlag stores
        // it.
        return number_bytes(uint32_t{text.starts_with(L'1') ? cLeaf::flag_true : 0u});
    default:
        return std::nullopt;
    }
}

} // namespace zel::report
