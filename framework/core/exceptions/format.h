// format.h: printf-style formatting into new strings, with Microsoft's printf dialect.
//
// Every framework message goes through the msvcrt _vsn(w)printf family, whose conversions are
// the ones framework formats are written for: in a wide format "%s" is wide and "%S" narrow,
// "%hs" is always narrow and "%ls" always wide. (The toolchain's own swprintf follows C99, where
// a wide "%s" expects narrow text.) Each function measures first and returns an empty string
// when the measure is zero or less.
//
//   std::string s = zel::format("%d files in %s", 3, "C:\\temp");
//   std::string u = zel::format_to_utf8(L"M\u00fcller %s", L"x");
#pragma once
#include <cstdarg>
#include <string>

namespace zel {

std::string format(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
std::string format_v(const char* format, va_list arguments);

// Wide formatting whose result is converted to UTF-8.
std::string format_to_utf8(const wchar_t* format, ...);

} // namespace zel

namespace zel::support {

std::wstring format_wide(const wchar_t* format, ...);
std::wstring format_wide_v(const wchar_t* format, va_list arguments);

} // namespace zel::support
