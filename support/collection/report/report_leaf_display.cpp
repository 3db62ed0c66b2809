// report_leaf_display.cpp: cLeaf::formatValue, a leaf's value as shown to people (see
// report_leaf.h).
#include "support/collection/report/report_leaf.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/text/system_message.h"
#include "support/collection/report/report_value_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include <windows.h>

namespace {

// Bytes beyond these would not fit the 260-character buffer as "%.2x " groups.
constexpr size_t shown_bytes = 87;

// Each byte takes three characters, two hex digits and a blank, so {0x41, 0x0A} gives "41 0a "
// with the last blank kept. An empty value gives an empty text, which still counts as displayable.
std::wstring hex_bytes(const std::vector<uint8_t>& value) {
    std::wstring text;
    for (size_t i = 0; i < value.size() && i < shown_bytes; ++i) {
        text += zel::support::format_wide(L"%.2x ", unsigned{value[i]});
    }
    return text;
}

// The search for the NUL is bounded by the value's size, so bytes stored without a terminator are
// read only up to their end.
std::wstring narrow_text(const std::vector<uint8_t>& value) {
    const auto* first = reinterpret_cast<const char*>(value.data());
    const std::string text(first, std::find(first, first + value.size(), '\0'));
    return zel::support::format_wide(L"%S", text.c_str());
}

// Type 1 and unknown types end in nullopt, which formatValue turns into false with the buffer
// untouched.
std::optional<std::wstring> display_text(int32_t type, const std::vector<uint8_t>& value) {
    using zel::report::stored_number;
    switch (type) {
    case cLeaf::text_value:
        return zel::report::stored_text(value);
    case cLeaf::narrow_text_value:
        return narrow_text(value);
    case cLeaf::int32_value:
        return zel::support::format_wide(L"%u", unsigned{stored_number<uint16_t>(value)});
    case cLeaf::int64_value:
        return zel::support::format_wide(L"%I64u", stored_number<uint64_t>(value));
    case cLeaf::bytes_value:
        return hex_bytes(value);
    case cLeaf::win32_code_value: {
        const uint32_t code = stored_number<uint32_t>(value);
        // The code is printed signed, so 5 starts with "(5) " and 0x80070005 with "(-2147024891)
        // ", followed by the system's message.
        return zel::support::format_wide(L"(%d) ", static_cast<int>(code)) + zel::system_message(code);
    }
    case cLeaf::flag_value:
        // setFlag keeps four bytes, but the word sits in the first two, so reading 16 bits is
        // enough. A stored 1 shows "No".
        return stored_number<uint16_t>(value) == cLeaf::flag_true ? L"Yes" : L"No";
    default:
        return std::nullopt;
    }
}

} // namespace

bool cLeaf::formatValue(std::span<wchar_t, 260> buffer) const {
    const std::optional<std::wstring> text = value_ ? display_text(type_, *value_) : std::nullopt;
    if (!text) {
        return false;
    }
    // At most 259 characters are copied, and copy adds no terminator, so the next line must write
    // one at the returned length.
    const size_t length = text->copy(buffer.data(), buffer.size() - 1);
    buffer[length] = L'\0';
    return !(type_ == bytes_value && value_->size() > shown_bytes);
}
