// path_text.cpp: splitting and joining path text (see path_text.h).
#include "framework/core/files/path_text.h"

#include "framework/core/text/nocase.h"

#include <algorithm>

namespace zel::files {

namespace {

// Works on path text alone, by searching and copying strings, so a path need not exist. Splitting
// and joining look only at the separators where the parts meet and leave the other characters as
// they came. Normalizing goes further and runs in a fixed order: slashes first, then the namespace
// prefix, then runs of separators, then trailing ones, each step relying on the one before. Device
// names and the UNC prefix are compared without regard to case. The functions share no state
// beyond the constant character sets.
constexpr const wchar_t* separators = L"\\/";
constexpr const wchar_t* blanks = L" \t";

bool starts_with_separator(const std::wstring& text) {
    return !text.empty() && is_path_separator(text.front());
}

bool ends_with_separator(const std::wstring& text) {
    return !text.empty() && is_path_separator(text.back());
}

std::wstring trim_blanks(const std::wstring& text) {
    // Text of nothing but blanks must leave here: substr throws when it is given npos as its
    // start.
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool is_path_separator(wchar_t c) noexcept {
    return c == L'\\' || c == L'/';
}

bool is_device_name(std::wstring_view name) {
    // Windows looks only at the part before the first '.', without trailing blanks.
    std::wstring_view base = name.substr(0, name.find(L'.'));
    base = base.substr(0, base.find_last_not_of(L' ') + 1);  // npos + 1: nothing but blanks
    const auto is = [&](std::wstring_view device) {
        return nocase::compare(base.substr(0, device.size()), device) == 0;
    };
    // The lambda compares only as many characters as the device name has, so the length must be
    // tested first: "CONSOLE" would otherwise match CON. It also makes base[3] below a valid
    // index.
    if (base.size() == 3) {
        return is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL");
    }
    constexpr std::wstring_view port_numbers = L"0123456789\u00b9\u00b2\u00b3";
    return base.size() == 4 && (is(L"COM") || is(L"LPT")) && port_numbers.find(base[3]) != std::wstring_view::npos;
}

std::wstring get_file_name(const std::wstring& path) {
    const size_t last = path.find_last_of(separators);
    return last == std::wstring::npos ? path : path.substr(last + 1);
}

std::wstring get_parent_directory(const std::wstring& path) {
    // Searching from length - 1 steps over one trailing separator: for "C:\a\" the search starts
    // at index 3, finds the separator at 2 and gives "C:". A path that is empty or a single
    // separator returns early, since 0 - 1 would wrap round and search the whole text.
    const size_t length = ends_with_separator(path) ? path.size() - 1 : path.size();
    if (length == 0) {
        return {};
    }
    const size_t last = path.find_last_of(separators, length - 1);
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

std::wstring path_combine(const std::wstring& left, const std::wstring& right) {
    if (left.empty()) {
        return right;
    }
    if (right.empty()) {
        return left;
    }
    if (ends_with_separator(left)) {
        return left + (starts_with_separator(right) ? right.substr(1) : right);
    }
    return starts_with_separator(right) ? left + right : left + L'\\' + right;
}

std::wstring plain_path(std::wstring_view path) {
    std::wstring text(path);
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // Slashes are already turned, so "//?/C:/x" matches here too. At most one prefix is taken off.
    for (const std::wstring_view prefix : {L"\\\\?\\", L"\\\\.\\"}) {
        if (!std::wstring_view(text).starts_with(prefix)) {
            continue;
        }
        const std::wstring_view rest = std::wstring_view(text).substr(prefix.size());
        if (nocase::compare(rest.substr(0, 4), L"UNC\\") == 0) {
            // The view rest points into text, so the new string is built completely before it is
            // assigned.
            text = L"\\\\" + std::wstring(rest.substr(4));
        } else if (rest.size() >= 2 && rest[1] == L':') {
            text = std::wstring(rest);
        }
        break;
    }
    // Two separators open a share's path (and a namespace path kept as it is); a run anywhere
    // else stands for one.
    const size_t kept = text.starts_with(L"\\\\") ? 2 : 0;
    std::wstring plain = text.substr(0, kept);
    for (size_t at = kept; at < text.size(); ++at) {
        // A separator is dropped only when the result already ends in one; the test for an empty
        // result lets a single leading one through.
        if (text[at] != L'\\' || plain.empty() || plain.back() != L'\\') {
            plain += text[at];
        }
    }
    // The lower bound spares a path that is only "\", and the last test spares "C:\", while
    // "C:\a\" loses its last character.
    while (plain.size() > kept + 1 && plain.back() == L'\\' && !(plain.size() == 3 && plain[1] == L':')) {
        plain.pop_back();
    }
    return plain;
}

std::wstring append_path_quoted(const std::wstring& base, const std::wstring& part) {
    std::wstring result = trim_blanks(base);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    const bool quoted = result.size() > 1 && result.front() == L'"' && result.back() == L'"';
    if (quoted) {
        result = result.substr(1, result.size() - 2);
    }
    if (result.empty()) {
        return part;
    }
    if (!part.empty()) {
        if (!ends_with_separator(result) && !starts_with_separator(part)) {
            result += L'\\';
        }
        result += part;
    }
    return quoted ? L'"' + result + L'"' : result;
}

} // namespace zel::files
