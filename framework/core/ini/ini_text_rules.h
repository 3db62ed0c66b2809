// ini_text_rules.h: which names and values can be written to an INI file and read back as the
// same data.
//
// A line break in any of them would inject lines (or whole sections) into the file; a key with
// '=' would be cut at it; a key starting with ';' or '#' would read back as a comment, and one
// starting with '[' could read back as a section header; a section path deeper than
// max_section_depth (ini_section.h) could not be read back at all. Writers refuse such text with
// ERROR_INVALID_PARAMETER (87).
//
// The system's profile functions trim white space (blank, tab, CR, LF, vertical tab, form feed,
// and the end-of-file character 0x1A) around
// section names, keys and values: is_profile_blank tells those characters, and
// profile_reading_of_value gives a value as GetPrivateProfileStringW returns it.
//
//   if (!zel::ini::is_writable_value(value)) { SetLastError(ERROR_INVALID_PARAMETER); return false; }
#pragma once
#include <string_view>

namespace zel::ini {

bool is_writable_key(std::wstring_view key) noexcept;
bool is_writable_value(std::wstring_view value) noexcept;
// A section name, or a dotted section path.
bool is_writable_section_name(std::wstring_view name) noexcept;

bool is_profile_blank(wchar_t c) noexcept;
// The text without the blanks the profile functions trim at either end.
std::wstring_view trim_profile_blanks(std::wstring_view text) noexcept;
// A name as those functions compare it: trimmed, then cut at its first null character, where
// their C strings end.
std::wstring_view profile_reading_of_name(std::wstring_view name) noexcept;
// A value as GetPrivateProfileStringW returns it: trimmed and cut as a name, and without one pair
// of matching quotes (' or ") around it.
std::wstring_view profile_reading_of_value(std::wstring_view value) noexcept;

} // namespace zel::ini
