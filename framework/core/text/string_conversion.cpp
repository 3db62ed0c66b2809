// string_conversion.cpp: narrow and wide text conversions (see string_conversion.h).
#include "framework/core/text/string_conversion.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/utf8.h"

#include <cstring>
#include <cwchar>

namespace zel {

namespace {

// MultiByteToWideChar in two calls (measure, convert). Returns false with the last error set
// when the system refuses the text.
bool multibyte_to_wide(const char* text, int length, UINT code_page, DWORD flags, std::wstring& result) {
    result.clear();
    // The system call treats a length of 0 as an error, so empty text is answered here as a
    // success with an empty result.
    if (length == 0) {
        return true;
    }
    const int needed = MultiByteToWideChar(code_page, flags, text, length, nullptr, 0);
    if (needed == 0) {
        return false;
    }
    // The length is explicit, so the count has no place for a terminating NUL and the string gets
    // exactly the converted characters.
    result.resize(static_cast<size_t>(needed));
    return MultiByteToWideChar(code_page, flags, text, length, result.data(), needed) != 0;
}

} // namespace

template <>
std::wstring to_wide<char>(const char* text, int length) {
    if (text == nullptr) {
        if (length != -1 && length != 0) {
            throw exceptions::fatal("to_wide<char> invalid arguments");
        }
        return {};
    }
    if (length == -1) {
        length = static_cast<int>(std::strlen(text));
    }
    // Without flags the conversion replaces invalid bytes, so only a failing call gives no text.
    std::wstring result = utf8_to_utf16(std::string_view(text, static_cast<size_t>(length)));
    // An empty result is the only sign of failure from the helper. The length check keeps
    // genuinely empty input from being reported as an error.
    if (result.empty() && length > 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "to_wide<char>::MultiByteToWideChar");
    }
    return result;
}

DWORD narrow_conversion_flags(UINT code_page) noexcept {
    return code_page <= 50000 ? WC_NO_BEST_FIT_CHARS : 0;
}

template <>
std::string to_narrow<wchar_t>(const wchar_t* text, int length, UINT code_page) {
    if (text == nullptr) {
        if (length != -1 && length != 0) {
            throw exceptions::fatal("to_narrow<wchar_t> invalid arguments");
        }
        return {};
    }
    if (length == -1) {
        length = static_cast<int>(std::wcslen(text));
    }
    // Returns before the system call, which fails for a length of 0.
    if (length == 0) {
        return {};
    }
    // Both calls must use the same flags, or the measured size might not fit the conversion.
    const DWORD flags = narrow_conversion_flags(code_page);
    const int needed = WideCharToMultiByte(code_page, flags, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
    // When measuring has failed, the second call is skipped, so the error code thrown below is
    // that of the first.
    if (needed == 0 ||
        WideCharToMultiByte(code_page, flags, text, length, result.data(), needed, nullptr, nullptr) == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "to_narrow<wchar_t>::WideCharToMultiByte");
    }
    return result;
}

// MB_ERR_INVALID_CHARS makes the call fail on a bad sequence instead of replacing it. Any failure
// gives nullopt, while empty input gives an empty string that is present.
std::optional<std::wstring> utf8_to_wide_strict(std::string_view utf8) {
    std::wstring result;
    if (!multibyte_to_wide(utf8.data(), static_cast<int>(utf8.size()), CP_UTF8, MB_ERR_INVALID_CHARS, result)) {
        return std::nullopt;
    }
    return result;
}

// Without flags, and unlike the strict form above, a refusal by the system, such as for an unknown
// code page, is thrown with its error code.
std::wstring code_page_to_wide(std::string_view text, UINT code_page) {
    std::wstring result;
    if (!multibyte_to_wide(text.data(), static_cast<int>(text.size()), code_page, 0, result)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "code_page_to_wide::MultiByteToWideChar");
    }
    return result;
}

} // namespace zel
