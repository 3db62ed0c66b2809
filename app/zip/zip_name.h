// zip_name.h: how a file's archive name is formed: "/" as the folder separator, no part that
// climbs out of the archive's root, at most 259 characters and 259 UTF-8 bytes, a numbered form
// for a name that is taken, and whether the entry is stored or deflated.
//
//   const std::wstring name = zel::zip::archive_name(L"logs\\app\\trace.log");   // logs/app/trace.log
//   const std::wstring second = zel::zip::numbered_archive_name(name, 2);       // logs/app/trace~2.log
//   const std::string field = zel::zip::entry_name_field(name);
//   const bool store = zel::zip::is_stored_name(name);
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::zip {

inline constexpr size_t max_name_length = 259; // characters of the name, and bytes of its UTF-8 field

// The name the entry is stored under, decided once so that callers can compare final names
// (a name it returns comes back unchanged): every "\" becomes "/"; empty, "." and ".." parts
// are dropped (a reader extracting "../x" or "/x" would write outside its target folder); the
// rest is cut to at most 259 characters whose UTF-8 form has at most 259 bytes, between whole
// characters. A last part that the cut leaves as ".", ".." or nothing becomes "~", so that the
// file stays in its folder and no reader drops a part of its name; only when the folder fills
// the limits does its "/" go instead (a name ending in "/" marks a folder entry). Empty when no
// part is left.
std::wstring archive_name(std::wstring_view name);

// The name before the cut: archive_name without the length limits. Two files are the same entry
// when these agree; their cut names may agree for different files.
std::wstring uncut_archive_name(std::wstring_view name);

// A stored name for another file whose cut name is taken already, in the same folder: "~" and
// the number before the extension of the last part, with the last part's front cut (between
// whole characters) so that the whole stays within both limits. An extension too long to keep
// beside the number is cut with the rest. Where not even "~" and the number fit beside the
// folder, the last part is the number alone in base 36 (0-9, then a-z); where that does not fit
// either, no name is left for the number (empty).
std::wstring numbered_archive_name(std::wstring_view archive_name, unsigned number);

// The UTF-8 name field: at most 259 bytes, cut only between whole characters.
std::string entry_name_field(std::wstring_view archive_name);

// True when the name field needs general-purpose bit 11 (it holds a non-ASCII byte).
bool needs_utf8_flag(std::string_view name_field);

// True when the suffix from the name's last "." (wherever it is, even before a "/") is one of
// the already compressed kinds .Z .zip .zoo .arc .lzh .arj .gz .tgz, ignoring letter case.
bool is_stored_name(std::wstring_view archive_name);

} // namespace zel::zip
