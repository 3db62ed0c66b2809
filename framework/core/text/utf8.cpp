// utf8.cpp: UTF-16 and UTF-8 conversion (see utf8.h).
#include "framework/core/text/utf8.h"

#include <windows.h>

namespace zel {

// Runs the conversion twice: the first call only measures, the second fills a string of exactly
// that size.
std::string utf16_to_utf8(std::wstring_view text) {
    // The API treats a zero length as an error, so empty text is answered before it.
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
    return result;
}

// The same two passes in the other direction; with flags 0, invalid bytes become replacement
// characters and do not fail the call.
std::wstring utf8_to_utf16(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring result(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), needed);
    return result;
}

} // namespace zel
