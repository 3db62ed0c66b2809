#include "app/zip/zip_name.h"

#include "framework/core/text/string_conversion.h"

#include <algorithm>

namespace zel::zip {
namespace {

bool is_high_surrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_utf8_continuation(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

wchar_t ascii_lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace

std::wstring archive_name(std::wstring_view name) {
    size_t length = std::min(name.size(), max_name_length);
    if (length < name.size() && length > 0 && is_high_surrogate(name[length - 1])) {
        --length;
    }
    std::wstring result(name.substr(0, length));
    std::replace(result.begin(), result.end(), L'\\', L'/');
    return result;
}

std::string entry_name_field(std::wstring_view archive_name) {
    std::string field = to_narrow(archive_name, CP_UTF8);
    if (field.size() > max_name_length) {
        size_t cut = max_name_length;
        while (cut > 0 && is_utf8_continuation(field[cut])) {
            --cut;
        }
        field.resize(cut);
    }
    return field;
}

bool needs_utf8_flag(std::string_view name_field) {
    return std::any_of(name_field.begin(), name_field.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

bool is_stored_name(std::wstring_view archive_name) {
    static constexpr std::wstring_view stored_suffixes[] = {L".Z",   L".zip", L".zoo", L".arc",
                                                            L".lzh", L".arj", L".gz",  L".tgz"};
    const size_t dot = archive_name.rfind(L'.');
    if (dot == std::wstring_view::npos) {
        return false;
    }
    const std::wstring_view suffix = archive_name.substr(dot);
    return std::any_of(std::begin(stored_suffixes), std::end(stored_suffixes),
                       [&](std::wstring_view stored) { return equal_ignoring_case(suffix, stored); });
}

} // namespace zel::zip
