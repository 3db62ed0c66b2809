// string_conversion.h: conversions between narrow text (UTF-8 or a code page) and wide text.
//
// to_wide<char> always reads UTF-8; invalid byte sequences become U+FFFD as the system converts
// them. to_narrow<wchar_t> writes a given code page without best-fit look-alikes: a character
// the code page lacks becomes its default character ('?'), never a similar letter. A length of
// -1 means "up to the first NUL". Failures throw zel::exceptions::error with the last error.
//
//   std::wstring name = zel::to_wide("M\xc3\xbcller");
//   std::string utf8 = zel::to_narrow(name);
//   std::string ansi = zel::to_narrow<wchar_t>(name.c_str(), -1, 1252);
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zel {

template <class Char>
std::wstring to_wide(const Char* text, int length = -1);

// UTF-8 to wide. A null text is empty with length -1 or 0; with another length it throws
// zel::exceptions::fatal "to_wide<char> invalid arguments".
template <>
std::wstring to_wide<char>(const char* text, int length);

inline std::wstring to_wide(std::string_view utf8) {
    return to_wide<char>(utf8.data(), static_cast<int>(utf8.size()));
}

template <class Char>
std::string to_narrow(const Char* text, int length, UINT code_page);

// Wide to the code page, with narrow_conversion_flags(code_page). A null text is empty with
// length -1 or 0; with another length it throws zel::exceptions::fatal
// "to_narrow<wchar_t> invalid arguments".
template <>
std::string to_narrow<wchar_t>(const wchar_t* text, int length, UINT code_page);

inline std::string to_narrow(std::wstring_view text, UINT code_page = CP_UTF8) {
    return to_narrow<wchar_t>(text.data(), static_cast<int>(text.size()), code_page);
}

// The WideCharToMultiByte flags for a code page: WC_NO_BEST_FIT_CHARS up to 50000; none above,
// where UTF-7, UTF-8 and the ISO-2022 family refuse every flag.
DWORD narrow_conversion_flags(UINT code_page) noexcept;

// Strict UTF-8 to wide: nothing when the bytes are not valid UTF-8 (no replacement characters).
std::optional<std::wstring> utf8_to_wide_strict(std::string_view utf8);

// Text of a code page (CP_ACP, 1252, ...) to wide, as the system maps it.
std::wstring code_page_to_wide(std::string_view text, UINT code_page);

} // namespace zel
