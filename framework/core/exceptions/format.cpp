// format.cpp: printf-style formatting (see format.h).
#include "framework/core/exceptions/format.h"

#include "framework/core/text/utf8.h"

#include <cstdio>
#include <cwchar>

namespace zel {

// Formats in two passes, measuring and then writing. The first pass consumes its va_list, so it
// runs on a copy and leaves the original for the second.
std::string format_v(const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = _vscprintf(format, measure);
    va_end(measure);
    // A negative length reports a formatting error; callers get the same empty string as for empty
    // output.
    if (length <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(length), '\0');
    // The length excludes the terminator: "%d files" with 3 measures 7, and all 7 characters are
    // written with no null added. The string supplies its own terminator.
    _vsnprintf(result.data(), result.size(), format, arguments);
    return result;
}

std::string format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string result = format_v(format, arguments);
    va_end(arguments);
    return result;
}

std::string format_to_utf8(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Formats in UTF-16 first and converts the finished text once.
    const std::wstring wide = support::format_wide_v(format, arguments);
    va_end(arguments);
    return utf16_to_utf8(wide);
}

} // namespace zel

namespace zel::support {

std::wstring format_wide_v(const wchar_t* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length <= 0) {
        return {};
    }
    // Length and size count wchar_t units, not bytes, as _vsnwprintf expects.
    std::wstring result(static_cast<size_t>(length), L'\0');
    _vsnwprintf(result.data(), result.size(), format, arguments);
    return result;
}

std::wstring format_wide(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring result = format_wide_v(format, arguments);
    va_end(arguments);
    return result;
}

} // namespace zel::support
