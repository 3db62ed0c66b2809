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

std::size_t mark_size(std::string_view bytes) noexcept {
    for (const std::string_view mark : {utf16_le_mark, utf16_be_mark, utf8_mark}) {
        if (bytes.starts_with(mark)) {
            return mark.size();
        }
    }
    return 0;
}

// What the bytes and their text show of lines lost. Where the limit cut the part read, its end is
// not read, and only null characters before text within it count.
support_ini_doubt doubt_of(const support_ini_head& head, std::wstring_view text) noexcept {
    const std::string_view bytes = head.bytes;
    if (bytes.empty()) {
        return support_ini_doubt::no_bytes;
    }
    const std::size_t mark = mark_size(bytes);
    if (mark == bytes.size()) {
        return support_ini_doubt::mark_only;
    }
    // A file without a mark beyond the limit is damaged in its own way (read in part, never
    // written); one behind a mark would be written, so zeros as far as it was read count.
    if (bytes.find_first_not_of('\0', mark) == std::string_view::npos) {
        return mark != 0 ? support_ini_doubt::mark_and_null_bytes
                         : head.whole ? support_ini_doubt::only_null_bytes : support_ini_doubt::none;
    }
    const std::size_t text_end = text.find_last_not_of(L'\0') + 1;
    if (text.substr(0, text_end).find(L'\0') != std::wstring_view::npos) {
        return support_ini_doubt::null_before_text;
    }
    if (!head.whole) {
        return support_ini_doubt::none;
    }
    if (text_end != text.size()) {
        return support_ini_doubt::null_bytes_at_end;
    }
    // An odd byte after UTF-16 text is half a character cut short.
    const bool odd_byte = mark == utf16_le_mark.size() && (bytes.size() - mark) % 2 != 0;
    if (odd_byte || text.empty() || (text.back() != L'\r' && text.back() != L'\n')) {
        return support_ini_doubt::no_last_line_end;
    }
    return support_ini_doubt::none;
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

std::optional<int> support_ini_reading::stated(std::wstring_view key) const {
    const std::optional<std::wstring> value = text(key);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return profile_number(std::wstring_view(*value).substr(0, number_capacity));
}

int support_ini_reading::number(std::wstring_view key, int default_value) const {
    return stated(key).value_or(default_value);
}

bool support_ini_reading::takes_private(std::wstring_view key) const {
    return doubt != support_ini_doubt::none || unknown(key);
}

int support_ini_reading::choice(const support_choice& choice) const {
    if (const std::optional<int> value = stated(choice.key)) {
        return *value;
    }
    return takes_private(choice.key) ? private_choice_value : choice.default_value;
}

std::string support_ini_reading::doubt_reason() const {
    if (error == ERROR_BAD_FILE_TYPE) {
        return "is no file but a pipe, a device or the like";
    }
    if (error != 0) {
        return "cannot be read (code " + std::to_string(error) + ")";
    }
    if (doubt != support_ini_doubt::none) {
        return doubt_text(doubt);
    }
    if (!common_whole) {
        return "was read only as far as its first " + std::to_string(support_ini_conversion_limit) +
               " bytes, which do not hold the whole of section Common";
    }
    return {};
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

const char* doubt_text(support_ini_doubt doubt) noexcept {
    switch (doubt) {
    case support_ini_doubt::none:
        break;
    case support_ini_doubt::no_bytes:
        return "holds no bytes at all, as a write cut short after emptying the file leaves it";
    case support_ini_doubt::only_null_bytes:
        return "holds nothing but null bytes, as a write cut short by a crash leaves it";
    case support_ini_doubt::mark_and_null_bytes:
        return "holds a byte-order mark and nothing but null bytes after it, as a write cut short by a crash "
               "leaves it";
    case support_ini_doubt::mark_only:
        return "holds a byte-order mark and nothing after it, as a write cut short leaves it";
    case support_ini_doubt::null_before_text:
        return "holds null bytes before text, as a write cut short by a crash leaves it";
    case support_ini_doubt::null_bytes_at_end:
        return "ends with null bytes where its last line end should be, as a write cut short by a crash leaves it";
    case support_ini_doubt::no_last_line_end:
        return "ends without a line end, as a write cut short (or an editor) leaves it";
    }
    return "ends with its last line end";
}

support_ini_head read_support_ini_head(const std::wstring& path) {
    return files::read_file_head(path, support_ini_conversion_limit);
}

support_ini_reading reading_of(const support_ini_head& head) {
    support_ini_reading reading;
    if (head.error != 0) {
        if (head.error != ERROR_FILE_NOT_FOUND && head.error != ERROR_PATH_NOT_FOUND) {
            reading.error = head.error;
        }
        return reading;
    }
    try {
        std::wstring text = decoded(head.bytes);
        reading.doubt = doubt_of(head, text);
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

support_ini_reading read_support_ini(const std::wstring& path) {
    return reading_of(read_support_ini_head(path));
}

} // namespace zel::app
