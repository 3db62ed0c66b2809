// ini_section.h: one section of the in-memory INI tree: its child sections and its values, both
// matched without regard to letter case (an entry keeps the case it was first inserted with).
//
// A dotted path ("Common.Sub") names a section below another, split at each '.' with no escaping
// (an empty part is the child with the empty name). Paths name at most max_section_depth
// sections: a deeper header fails the read of its file with ERROR_INVALID_DATA (13), a deeper
// path given to get_or_create_section or the writers fails with ERROR_INVALID_PARAMETER (87), so
// no tree is ever deeper than that and its walks (destruction, saving, comparison) stay shallow.
// The typed getters also report through the thread's last error: 0 found, 3
// (ERROR_PATH_NOT_FOUND) missing, 1804 (ERROR_INVALID_DATATYPE) not a number in range.
//
//   zel::ini::section root;
//   root.get_or_create_section(L"Common.Sub")[L"Email"] = L"a@b.c";
//   int send = root.find_section(L"common").get_int(L"AutoSend", 1);   // 1, last error 3
#pragma once
#include "framework/core/text/nocase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::ini {

// How a text is read into a tree.
enum class reading {
    // The framework's own format: names and values as they stand, the last of a repeated key or
    // section counting; a tree that holds every line is written back unchanged.
    as_written,
    // As the system's profile functions (GetPrivateProfileStringW) read another program's file:
    // blanks around section names, keys and values trimmed, one pair of matching quotes around a
    // value removed, a null character ending a name or value, the first of a repeated section or
    // key counting, a line without '=' making its key read as missing, '#' no comment. Such a
    // tree is a reading of the file, not the file: it is never written back.
    as_profile_functions,
};

// Far beyond any real settings file, and shallow enough for recursive walks on any thread's stack.
inline constexpr std::size_t max_section_depth = 128;

// The number of sections a dotted path names (1 for a path without '.').
std::size_t section_depth(std::wstring_view path) noexcept;

class section {
public:
    using children_map = nocase::name_map<section>;
    using values_map = nocase::name_map<std::wstring>;

    // The process-wide, permanently empty section that lookups return for a missing path.
    static const section& empty();

    children_map& children() noexcept { return children_; }
    const children_map& children() const noexcept { return children_; }
    values_map& values() noexcept { return values_; }
    const values_map& values() const noexcept { return values_; }

    children_map::iterator find_child(std::wstring_view name) { return children_.find(name); }
    children_map::const_iterator find_child(std::wstring_view name) const { return children_.find(name); }
    section& get_or_create_child(std::wstring name);

    // Throws zel::exceptions::error 87 for a path deeper than max_section_depth.
    section& get_or_create_section(std::wstring path);
    const section& find_section(std::wstring_view path) const;
    bool has_section(std::wstring_view path) const;

    std::int32_t get_int(std::wstring_view key, std::int32_t default_value) const;
    std::int64_t get_int64(std::wstring_view key, std::int64_t default_value) const;
    std::wstring get_string(std::wstring_view key, const std::wstring& default_value) const;

    // Names in the maps' case-insensitive order.
    std::vector<std::wstring> get_sections() const;
    std::vector<std::wstring> get_values() const;

    // The value of the key, inserted empty when missing; assigning to it sets the value.
    std::wstring& operator[](std::wstring key) { return values_[std::move(key)]; }
    // Number of values removed (0 or 1).
    std::size_t erase_value(std::wstring_view key);

    // Adds the sections and values of INI text (lines end at CR, LF or both; see ini_parse.cpp
    // and ini_profile_parse.cpp) below this section. As written, repeated sections merge and
    // later values replace earlier ones. False when the tree does not hold the text's lines as
    // they stand, so that text rewritten from it would lose some or read otherwise to the
    // system's profile functions: a line the tree has no place for, or any text read as those
    // functions read it. Throws zel::exceptions::error 13 for a header deeper than
    // max_section_depth.
    bool parse(std::wstring_view text, reading how = reading::as_written);

    void clear() noexcept;

private:
    children_map children_;
    values_map values_;
};

} // namespace zel::ini
