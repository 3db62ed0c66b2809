// hex_text.cpp: hexadecimal text (see hex_text.h).
#include "framework/core/text/hex_text.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

namespace zel {

namespace {

// Turns bytes into hexadecimal text and such text back into bytes. Both encoders share one
// template, which takes the digit table as an argument, so letter case and character width are the
// only differences between them. The decoder reads two characters at a time and converts each
// through one helper, whose exception passes straight to the caller.
template <class Text>
Text hex_of(const void* bytes, std::size_t count, const char* digits) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    Text text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first: 0x0A gives digit 0, then digit 10. With a count of 0 the loop does
        // not run and the pointer is not read.
        text.push_back(static_cast<typename Text::value_type>(digits[data[i] >> 4]));
        text.push_back(static_cast<typename Text::value_type>(digits[data[i] & 0x0F]));
    }
    return text;
}

} // namespace

std::string bytes_to_hex(const void* bytes, std::size_t count) {
    return hex_of<std::string>(bytes, count, "0123456789abcdef");
}

std::wstring to_hex(const void* bytes, std::size_t count, bool lower) {
    return hex_of<std::wstring>(bytes, count, lower ? "0123456789abcdef" : "0123456789ABCDEF");
}

} // namespace zel

namespace zel::strings {

namespace {

// Returns 0 to 15. It throws instead of returning a marker value, so the caller can combine two
// results without checking them.
std::uint8_t hex_char_value(wchar_t digit) {
    if (digit >= L'0' && digit <= L'9') {
        return static_cast<std::uint8_t>(digit - L'0');
    }
    if (digit >= L'a' && digit <= L'f') {
        return static_cast<std::uint8_t>(digit - L'a' + 10);
    }
    if (digit >= L'A' && digit <= L'F') {
        return static_cast<std::uint8_t>(digit - L'A' + 10);
    }
    throw exceptions::error(ERROR_INVALID_DATA, L"invalid hex_char_value<wchar_t> %c", digit);
}

} // namespace

std::vector<std::uint8_t> hex_to_bytes(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    // Checked first, because the loop reads text[i + 1] for each even i. An odd length is reported
    // by an empty result, the same as for an empty text.
    if (text.size() % 2 != 0) {
        return bytes;
    }
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The shift binds tighter than the "or": "0a" gives 0 << 4 | 10 = 0x0A. If either digit
        // throws, the bytes collected so far are lost with the vector.
        bytes.push_back(static_cast<std::uint8_t>(hex_char_value(text[i]) << 4 | hex_char_value(text[i + 1])));
    }
    return bytes;
}

} // namespace zel::strings
