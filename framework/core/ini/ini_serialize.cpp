// ini_serialize.cpp: the file image of an INI tree (zel::ini::ini_file::serialize).
//
// Every top-level section is written as an empty line, "[name]", its values in key order and
// then its children, each as an empty line, "[parent.child]" with the whole dotted path, and
// so on down. The section with the empty name comes first and without its header: values before
// the first header are where the system's profile functions read the section with the empty
// name (they read the values below a "[]" header nowhere). Lines end with CR LF; the root's own
// values are not written.
#include "framework/core/ini/ini_file.h"

#include "framework/core/ini/ini_file_access.h"
#include "framework/core/ini/ini_text_rules.h"
#include "framework/core/text/string_conversion.h"

namespace zel::ini {

namespace {

void append_header(std::wstring& text, const std::wstring& path) {
    if (path.empty()) {
        // Still an empty line first: a UTF-8 mark, which Windows' own profile functions take for
        // text, then makes a line of its own instead of joining the first key.
        text += L"\r\n";
        return;
    }
    text += L"\r\n[";
    text += path;
    text += L"]\r\n";
}

// The values and child sections of a section whose header path is `path`; false when a name
// or value cannot be written without changing the data that is read back.
bool append_section(std::wstring& text, const section& current, const std::wstring& path) {
    for (const auto& [key, value] : current.values()) {
        if (!is_writable_key(key) || !is_writable_value(value)) {
            return false;
        }
        text += key;
        text += L'=';
        text += value;
        text += L"\r\n";
    }
    for (const auto& [name, child] : current.children()) {
        // The whole path, so that a tree built deeper than a file may nest is refused too.
        const std::wstring child_path = path + L'.' + name;
        if (!is_writable_section_name(child_path)) {
            return false;
        }
        append_header(text, child_path);
        if (!append_section(text, child, child_path)) {
            return false;
        }
    }
    return true;
}

bool tree_text(const section& root, std::wstring& text) {
    for (const auto& [name, child] : root.children()) {
        if (!is_writable_section_name(name)) {
            return false;
        }
        append_header(text, name);
        if (!append_section(text, child, name)) {
            return false;
        }
    }
    return true;
}

std::string utf16_bytes(const std::wstring& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    for (const wchar_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
    return bytes;
}

} // namespace

bool ini_file::serialize(std::string& bytes) const {
    bytes.clear();
    if (encoding_ == encoding::ansi_code_page || !holds_every_line_) {
        return finish_with(ERROR_INVALID_DATA);
    }
    if (encoding_ != encoding::utf8 && encoding_ != encoding::utf16_be && encoding_ != encoding::utf16_le) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    std::wstring text;
    if (!tree_text(root_, text)) {
        return finish_with(ERROR_INVALID_PARAMETER);
    }
    if (encoding_ == encoding::utf8) {
        bytes = "\xEF\xBB\xBF" + to_narrow(text, CP_UTF8);
    } else {
        bytes = utf16_bytes(text, encoding_ == encoding::utf16_be);
    }
    return finish_with(ERROR_SUCCESS);
}

} // namespace zel::ini
