// ini_parse.cpp: reading INI text into a section tree (zel::ini::section::parse).
//
// Lines end at LF, one CR before it is dropped. Empty lines and lines whose first character is
// ';' or '#' are skipped. "[path]" (a whole line) selects the section at the dotted path below
// the parsed section; "key=value" splits at the first '='. Nothing is trimmed: blanks belong
// to names and values. Value lines before the first header and lines without '=' are ignored.
// A header nested deeper than max_section_depth makes the whole text unreadable: skipping it
// would lose its values at the next rewrite of the file.
#include "framework/core/ini/ini_section.h"

#include "framework/core/exceptions/exceptions.h"

#include <windows.h>

namespace zel::ini {

namespace {

bool is_comment(std::wstring_view line) {
    return line.front() == L';' || line.front() == L'#';
}

bool is_header(std::wstring_view line) {
    return line.size() >= 2 && line.front() == L'[' && line.back() == L']';
}

} // namespace

void section::parse(std::wstring_view text) {
    section* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == L'\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || is_comment(line)) {
            continue;
        }
        if (is_header(line)) {
            const std::wstring_view path = line.substr(1, line.size() - 2);
            if (section_depth(path) > max_section_depth) {
                throw exceptions::error(ERROR_INVALID_DATA, "INI section header nested too deep");
            }
            current = &get_or_create_section(std::wstring(path));
            continue;
        }
        const std::size_t equals = line.find(L'=');
        if (current == nullptr || equals == std::wstring_view::npos) {
            continue;
        }
        (*current)[std::wstring(line.substr(0, equals))] = std::wstring(line.substr(equals + 1));
    }
}

} // namespace zel::ini
