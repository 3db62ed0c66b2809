// ini_test_support.cpp: INI test helpers (see ini_test_support.h).
#include "framework/core/tests/ini/ini_test_support.h"

namespace zel::test_support {

namespace {

// Appends to the text instead of returning a string, so that describe can put a header before the
// lines of each section.
void describe_values(const ini::section& current, std::wstring& text) {
    for (const auto& [key, value] : current.values()) {
        text += key + L"=" + value + L"\n";
    }
}

// Calls visit(path, section) for every section below `current`, depth-first.
template <class Visit>
void walk_sections(const ini::section& current, const std::wstring& prefix, bool at_root, Visit& visit) {
    for (const auto& [name, child] : current.children()) {
        // The flag is needed because an empty prefix does not prove that the parent is the root.
        // Below a nameless section, child "b" must become ".b", while directly below the root it
        // is plain "b".
        const std::wstring path = at_root ? name : prefix + L"." + name;
        visit(path, child);
        walk_sections(child, path, false, visit);
    }
}

std::string utf16_with_bom(const std::wstring& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t unit : text) {
        // Each 16-bit unit is split on its own, so a surrogate pair passes through as two units.
        // U+05D3 gives 05 and D3, written as D3 05 in little-endian order.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // Strings built from two characters keep zero bytes, which an append of a C string would
        // drop: "a" is 61 00 in little-endian order.
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

} // namespace

std::wstring describe(const ini::section& root) {
    std::wstring text;
    describe_values(root, text);
    auto visit = [&](const std::wstring& path, const ini::section& current) {
        text += L"[" + path + L"]\n";
        describe_values(current, text);
    };
    walk_sections(root, L"", true, visit);
    return text;
}

std::vector<std::wstring> section_paths(const ini::section& root) {
    std::vector<std::wstring> paths;
    auto visit = [&](const std::wstring& path, const ini::section&) { paths.push_back(path); };
    walk_sections(root, L"", true, visit);
    return paths;
}

std::string utf16le_with_bom(const std::wstring& text) {
    return utf16_with_bom(text, false);
}

std::string utf16be_with_bom(const std::wstring& text) {
    return utf16_with_bom(text, true);
}

} // namespace zel::test_support
