// support_ini_reading.cpp: Support.ini read by the profile functions' rules (see support_ini_reading.h).
#include "app/main/support_ini_reading.h"

#include "app/main/support_ini_unicode.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/ini/ini_text_rules.h"
#include "framework/core/text/nocase.h"
#include "framework/core/text/string_conversion.h"

#include <new>

namespace zel::app {

namespace {

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
// GetPrivateProfileStringW's buffer of the tool's readers holds 260 characters and the end.
constexpr std::size_t text_capacity = 260;
// GetPrivateProfileIntW reads the value into a buffer of 30 characters.
constexpr std::size_t number_capacity = 29;

struct support_ini_common {
    std::vector<support_ini_key> keys;
    bool ended = false;  // another section followed it
};

std::wstring from_utf16(std::string_view bytes, bool big_endian) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    return text;
}

std::wstring decoded(std::string_view bytes) {
    if (bytes.starts_with(utf16_le_mark)) {
        return from_utf16(bytes.substr(utf16_le_mark.size()), false);
    }
    if (bytes.starts_with(utf16_be_mark)) {
        return from_utf16(bytes.substr(utf16_be_mark.size()), true);
    }
    if (bytes.starts_with(utf8_mark)) {
        return to_wide(bytes.substr(utf8_mark.size()));
    }
    return code_page_to_wide(bytes, CP_ACP);
}

// The profile functions keep names and values as C strings: a null character ends them.
std::wstring_view up_to_null(std::wstring_view text) {
    return text.substr(0, text.find(L'\0'));
}

// "[name]" up to the line's last ']', the name trimmed; none for a line that is no section header.
std::optional<std::wstring_view> section_name(std::wstring_view line) {
    const std::size_t end = line.rfind(L']');
    if (!line.starts_with(L'[') || end == std::wstring_view::npos || end == 0) {
        return std::nullopt;
    }
    return up_to_null(ini::trim_profile_blanks(line.substr(1, end - 1)));
}

// The keys of the first section "Common". Lines end at CR or LF, either alone or both.
support_ini_common common_section(std::wstring_view text) {
    support_ini_common common;
    bool in_common = false;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(L"\r\n");
        const std::wstring_view line = ini::trim_profile_blanks(text.substr(0, end));
        text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
        if (const std::optional<std::wstring_view> name = section_name(line)) {
            if (in_common) {
                common.ended = true;
                break;
            }
            in_common = nocase::compare(*name, L"Common") == 0;
            continue;
        }
        if (!in_common || line.empty()) {
            continue;
        }
        // A line without '=' is a key without a value: it reads as missing, and so does every
        // later line of the same key.
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos) {
            common.keys.emplace_back(up_to_null(line), std::nullopt);
        } else {
            common.keys.emplace_back(up_to_null(ini::trim_profile_blanks(line.substr(0, equals))),
                                     std::wstring(up_to_null(ini::trim_profile_blanks(line.substr(equals + 1)))));
        }
    }
    return common;
}

// The value without the quotes that enclose it.
std::wstring_view unquoted(std::wstring_view value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// As RtlUnicodeStringToInteger with base 0 reads it: an optional sign, a base prefix, digits.
int profile_number(std::wstring_view text) {
    while (!text.empty() && text.front() <= L' ') {
        text.remove_prefix(1);
    }
    const bool minus = text.starts_with(L'-');
    if (minus || text.starts_with(L'+')) {
        text.remove_prefix(1);
    }
    uint32_t base = 10;
    if (text.size() >= 2 && text[0] == L'0') {
        base = text[1] == L'x' ? 16 : text[1] == L'o' ? 8 : text[1] == L'b' ? 2 : 10;
        if (base != 10) {
            text.remove_prefix(2);
        }
    }
    uint32_t total = 0;
    for (const wchar_t c : text) {
        const uint32_t digit = c >= L'0' && c <= L'9'   ? c - L'0'
                               : c >= L'a' && c <= L'z' ? c - L'a' + 10
                               : c >= L'A' && c <= L'Z' ? c - L'A' + 10
                                                        : base;
        if (digit >= base) {
            break;
        }
        total = total * base + digit;
    }
    return static_cast<int>(minus ? 0u - total : total);
}

// What the bytes alone show: nothing, zeros, a mark and nothing or only zeros after it.
support_ini_damage damage_of_bytes(const support_ini_head& head) noexcept {
    if (head.error == ERROR_BAD_FILE_TYPE) {
        return support_ini_damage::not_a_file;
    }
    if (head.error != 0) {
        return support_ini_damage::none;
    }
    if (head.bytes.empty()) {
        return support_ini_damage::no_bytes;
    }
    // A file without a mark beyond the limit is damaged in its own way (read in part, never
    // written); one behind a mark would be written, so zeros as far as it was read count.
    if (head.whole && head.bytes.find_first_not_of('\0') == std::string::npos) {
        return support_ini_damage::only_null_bytes;
    }
    for (const std::string_view mark : {utf16_le_mark, utf16_be_mark, utf8_mark}) {
        const std::string_view bytes = head.bytes;
        if (!bytes.starts_with(mark)) {
            continue;
        }
        if (bytes.size() == mark.size()) {
            return support_ini_damage::mark_only;
        }
        if (bytes.find_first_not_of('\0', mark.size()) == std::string_view::npos) {
            return support_ini_damage::mark_and_null_bytes;
        }
    }
    return support_ini_damage::none;
}

// A line that stands whole without its line end: a section header with its ']', or a key, '='
// and a value (a cut after the '=' of "AutoSend=0" would read as the default).
bool is_whole_line(std::wstring_view line) {
    if (section_name(line)) {
        return true;
    }
    const std::size_t equals = line.find(L'=');
    return equals != std::wstring_view::npos && !ini::trim_profile_blanks(line.substr(0, equals)).empty() &&
           !ini::trim_profile_blanks(line.substr(equals + 1)).empty();
}

// What the decoded text shows: zeros with text after them, or a last line cut short. Zeros after
// the whole text are a crash's too, but the text before them is whole. Where the limit cut the
// part read, its last line is not read at all.
support_ini_damage damage_of_text(std::wstring_view text, bool whole) noexcept {
    const std::size_t last = text.find_last_not_of(L'\0');
    if (last == std::wstring_view::npos) {
        return support_ini_damage::none;
    }
    const std::wstring_view written = text.substr(0, last + 1);
    if (written.find(L'\0') != std::wstring_view::npos) {
        return support_ini_damage::null_before_text;
    }
    if (!whole || written.back() == L'\r' || written.back() == L'\n') {
        return support_ini_damage::none;
    }
    const std::size_t line_end = written.find_last_of(L"\r\n");
    const std::wstring_view line =
        ini::trim_profile_blanks(line_end == std::wstring_view::npos ? written : written.substr(line_end + 1));
    return line.empty() || is_whole_line(line) ? support_ini_damage::none : support_ini_damage::cut_last_line;
}

} // namespace

const support_ini_key* support_ini_reading::find(std::wstring_view key) const {
    for (const support_ini_key& entry : common) {
        if (nocase::compare(entry.first, key) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<std::wstring> support_ini_reading::text(std::wstring_view key) const {
    const support_ini_key* entry = find(key);
    if (entry == nullptr || !entry->second) {
        return std::nullopt;
    }
    return std::wstring(unquoted(*entry->second).substr(0, text_capacity));
}

bool support_ini_reading::unknown(std::wstring_view key) const {
    return error != 0 || (!common_whole && find(key) == nullptr);
}

int support_ini_reading::number(std::wstring_view key, int default_value) const {
    const std::optional<std::wstring> value = text(key);
    if (!value || value->empty()) {
        return default_value;
    }
    return profile_number(std::wstring_view(*value).substr(0, number_capacity));
}

std::wstring support_ini_reading::common_text() const {
    std::wstring listing;
    for (const auto& [name, value] : common) {
        listing += (listing.empty() ? L"" : L", ") + name + (value ? L"=" + *value : L"");
    }
    return listing;
}

bool has_byte_order_mark(std::string_view bytes) noexcept {
    return bytes.starts_with(utf16_le_mark) || bytes.starts_with(utf16_be_mark) || bytes.starts_with(utf8_mark);
}

const char* damage_text(support_ini_damage damage) noexcept {
    switch (damage) {
    case support_ini_damage::none:
        break;
    case support_ini_damage::no_bytes:
        return "holds no bytes at all, as a write cut short after emptying the file leaves it";
    case support_ini_damage::only_null_bytes:
        return "holds nothing but null bytes, as a write cut short by a crash leaves it";
    case support_ini_damage::mark_and_null_bytes:
        return "holds a byte-order mark and nothing but null bytes after it, as a write cut short by a crash "
               "leaves it";
    case support_ini_damage::mark_only:
        return "holds a byte-order mark and nothing after it, as a write cut short leaves it";
    case support_ini_damage::null_before_text:
        return "holds null bytes before text, as a write cut short by a crash leaves it";
    case support_ini_damage::cut_last_line:
        return "ends inside its last line, which is neither a whole key nor a whole section header, as a write "
               "cut short leaves it";
    case support_ini_damage::not_a_file:
        return "is no file but a pipe, a device or the like";
    }
    return "is sound";
}

support_ini_damage damage_of(const support_ini_head& head) noexcept {
    const support_ini_damage damage = damage_of_bytes(head);
    if (damage != support_ini_damage::none || head.error != 0) {
        return damage;
    }
    try {
        return damage_of_text(decoded(head.bytes), head.whole);
    } catch (...) {
        // Text that does not decode is no sign of a cut write; its reading says why it failed.
        return support_ini_damage::none;
    }
}

support_ini_head read_support_ini_head(const std::wstring& path) {
    return files::read_file_head(path, support_ini_conversion_limit);
}

support_ini_reading read_support_ini(const std::wstring& path) {
    support_ini_reading reading;
    support_ini_head head = read_support_ini_head(path);
    reading.damage = damage_of_bytes(head);
    if (head.error != 0) {
        if (head.error != ERROR_FILE_NOT_FOUND && head.error != ERROR_PATH_NOT_FOUND) {
            reading.error = head.error;
        }
        return reading;
    }
    if (reading.damage != support_ini_damage::none) {
        reading.error = ERROR_FILE_CORRUPT;
        return reading;
    }
    try {
        std::wstring text = decoded(head.bytes);
        reading.damage = damage_of_text(text, head.whole);
        if (reading.damage != support_ini_damage::none) {
            reading.error = ERROR_FILE_CORRUPT;
            return reading;
        }
        if (!head.whole) {
            // The last line read may go on beyond the limit: only whole lines count.
            const std::size_t last_end = text.find_last_of(L"\r\n");
            text.resize(last_end == std::wstring::npos ? 0 : last_end);
            reading.partial = true;
        }
        support_ini_common common = common_section(text);
        reading.common = std::move(common.keys);
        // The first section "Common" is the one read: one that ended within the part read is whole.
        reading.common_whole = !reading.partial || common.ended;
    } catch (const exceptions::error& failure) {
        reading.error = failure.code() > 0 ? static_cast<DWORD>(failure.code()) : ERROR_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        reading.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return reading;
}

} // namespace zel::app
