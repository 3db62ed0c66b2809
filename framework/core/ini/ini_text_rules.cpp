// ini_text_rules.cpp: writable INI names and values (see ini_text_rules.h).
#include "framework/core/ini/ini_text_rules.h"

#include "framework/core/ini/ini_section.h"


namespace zel::ini {

namespace {

bool has_line_break(std::wstring_view text) noexcept {
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

} // namespace

bool is_writable_key(std::wstring_view key) noexcept {
    if (has_line_break(key) || key.find(L'=') != std::wstring_view::npos) {
        return false;
    }
    return key.empty() || (key.front() != L';' && key.front() != L'#' && key.front() != L'[');
}

bool is_writable_value(std::wstring_view value) noexcept {
    return !has_line_break(value);
}

bool is_writable_section_name(std::wstring_view name) noexcept {
    return !has_line_break(name) && section_depth(name) <= max_section_depth;
}

bool is_profile_blank(wchar_t c) noexcept {
    // Their own set: a no-break space (U+00A0) and other Unicode spaces belong to the name.
    return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1A;
}

std::wstring_view trim_profile_blanks(std::wstring_view text) noexcept {
    while (!text.empty() && is_profile_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_profile_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::wstring_view profile_reading_of_name(std::wstring_view name) noexcept {
    // Trimmed before the cut: a blank before a null character stays, as in their C strings.
    name = trim_profile_blanks(name);
    return name.substr(0, name.find(L'\0'));
}

std::wstring_view profile_reading_of_value(std::wstring_view value) noexcept {
    value = profile_reading_of_name(value);
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace zel::ini
