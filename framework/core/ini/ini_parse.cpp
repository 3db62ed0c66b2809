// ini_parse.cpp: reading INI text into a section tree as written (zel::ini::section::parse; the
// profile functions' reading is ini_profile_parse.cpp).
//
// Lines end at CR, at LF or at both, as the system's profile functions read them: a file written
// by another program on another system reads whole. Blank lines and lines whose first character
// is ';' are skipped. "[path]" (a whole line) selects the section at the dotted path below the
// parsed section; "key=value" splits at the first '='. Nothing is trimmed: blanks belong to names
// and values. Value lines before the first header belong to the section with the empty name,
// where the profile functions read them too.
//
// Some lines have no place in the tree, and a file rewritten from the tree would lose them or
// read otherwise to the profile functions: a line without '=', a '#' line (a key to those
// functions), a second header of a section or a second value of a key (those functions read the
// first one only, the tree keeps the last), a key or section name that those functions read
// trimmed or cut at a null character, and a key that could not be written back as the same key.
// The tree still holds the rest, and parse says that it does not hold every line.
//
// A header nested deeper than max_section_depth makes the whole text unreadable: skipping it
// would lose its values at the next rewrite of the file.
#include "framework/core/ini/ini_section.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_parse_detail.h"
#include "framework/core/ini/ini_text_rules.h"

#include <algorithm>
#include <set>

#include <windows.h>

namespace zel::ini {

namespace {

bool is_blank_line(std::wstring_view line) {
    return std::all_of(line.begin(), line.end(), is_profile_blank);
}

bool is_header(std::wstring_view line) {
    return line.size() >= 2 && line.front() == L'[' && line.back() == L']';
}

// A name the profile functions read as the same text: no blank at either end, no null character.
bool reads_as_written(std::wstring_view name) {
    return name.empty() ||
           (!is_profile_blank(name.front()) && !is_profile_blank(name.back()) && name.find(L'\0') == name.npos);
}

bool parse_as_written(section& root, std::wstring_view text) {
    section* current = nullptr;
    // Sections that a header (or a line before the first header) has named already.
    std::set<const section*> named;
    bool holds_every_line = true;
    const auto enter = [&](section& next) {
        holds_every_line = named.insert(&next).second && holds_every_line;
        current = &next;
    };
    while (!text.empty()) {
        const std::wstring_view line = detail::take_line(text);
        if (is_blank_line(line) || line.front() == L';') {
            continue;
        }
        if (line.front() == L'#') {
            holds_every_line = false;
            continue;
        }
        if (is_header(line)) {
            const std::wstring_view path = line.substr(1, line.size() - 2);
            holds_every_line = holds_every_line && reads_as_written(path);
            enter(detail::header_section(root, path));
            continue;
        }
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos) {
            holds_every_line = false;
            continue;
        }
        if (current == nullptr) {
            enter(root.get_or_create_child(std::wstring()));
        }
        std::wstring key(line.substr(0, equals));
        if (!is_writable_key(key) || !reads_as_written(key) || current->values().find(key) != current->values().end()) {
            holds_every_line = false;
        }
        (*current)[std::move(key)] = std::wstring(line.substr(equals + 1));
    }
    return holds_every_line;
}

} // namespace

namespace detail {

std::wstring_view take_line(std::wstring_view& text) noexcept {
    const std::size_t end = text.find_first_of(L"\r\n");
    const std::wstring_view line = text.substr(0, end);
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    return line;
}

section& header_section(section& root, std::wstring_view path) {
    if (section_depth(path) > max_section_depth) {
        throw exceptions::error(ERROR_INVALID_DATA, "INI section header nested too deep");
    }
    return root.get_or_create_section(std::wstring(path));
}

} // namespace detail

bool section::parse(std::wstring_view text, reading how) {
    if (how == reading::as_profile_functions) {
        detail::parse_as_profile_functions(*this, text);
        return false;
    }
    return parse_as_written(*this, text);
}

} // namespace zel::ini
