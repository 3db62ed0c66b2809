// stats_file.cpp: the keys of "EmUpdateStats.txt" (see stats_file.h).
#include "support/collection/product/stats_file.h"

#include "framework/core/exceptions/format.h"
#include "framework/core/files/profile_files.h"

#include <cstdarg>

#include <windows.h>

namespace zel::support {

namespace {

constexpr size_t error_key_limit = 1023;

} // namespace

void stats_report::set(const wchar_t* section, const wchar_t* key, const std::wstring& value) const {
    write_profile_string(section, key, value, path_);
}

// The number stays unsigned on its way to text, so 4294967295 is written as such and not as -1.
void stats_report::set_number(const wchar_t* section, const wchar_t* key, uint32_t number) const {
    set(section, key, std::to_wstring(number));
}

// error(5, L"open-%u", 3u) writes the key open-3 with the value 5.
void stats_report::error(uint32_t code, const wchar_t* key_format, ...) const {
    va_list arguments;
    va_start(arguments, key_format);
    std::wstring key = format_wide_v(key_format, arguments);
    va_end(arguments);
    // The cut comes after formatting and counts wide characters, so two long keys that differ only
    // past the 1023rd become the same key.
    if (key.size() > error_key_limit) {
        key.resize(error_key_limit);
    }
    set_number(L"Errors", key.c_str(), code);
}

} // namespace zel::support
