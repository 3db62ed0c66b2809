// ini_text_rules.cpp: writable INI names and values (see ini_text_rules.h).
#include "framework/core/ini/ini_text_rules.h"

#include "framework/core/ini/ini_section.h"

#include <cwctype>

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
    return std::iswspace(c) != 0 || c == 0x1A;
}

} // namespace zel::ini
