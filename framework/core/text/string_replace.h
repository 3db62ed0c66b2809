// string_replace.h: replacing every occurrence of a substring, in place.
//
// Occurrences are matched exactly (case-sensitive), left to right and without overlap; the
// search resumes after each inserted replacement, so a replacement that contains the searched
// text never grows without end. An empty search text changes nothing.
//
//   std::wstring text = L"aaa";
//   zel::strings::replace_all(text, L"a", L"aa");   // "aaaaaa"
#pragma once
#include <string>
#include <string_view>

namespace zel::strings {

template <class Char>
std::basic_string<Char>& replace_all(std::basic_string<Char>& text, std::basic_string_view<Char> search,
                                     std::basic_string_view<Char> replacement) {
    if (search.empty()) {
        return text;
    }
    if (replacement.size() > search.size()) {
        // Grow once to the final length.
        std::size_t count = 0;
        for (auto at = text.find(search); at != text.npos; at = text.find(search, at + search.size())) {
            ++count;
        }
        if (count == 0) {
            return text;
        }
        text.reserve(text.size() + count * (replacement.size() - search.size()));
    }
    for (auto at = text.find(search); at != text.npos; at = text.find(search, at + replacement.size())) {
        text.replace(at, search.size(), replacement);
    }
    return text;
}

inline std::wstring& replace_all(std::wstring& text, std::wstring_view search, std::wstring_view replacement) {
    return replace_all<wchar_t>(text, search, replacement);
}

inline std::string& replace_all(std::string& text, std::string_view search, std::string_view replacement) {
    return replace_all<char>(text, search, replacement);
}

} // namespace zel::strings
