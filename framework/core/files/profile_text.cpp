// profile_text.cpp: one key set in a profile-format file's bytes (see profile_text.h).
//
// The text is handled as units of its encoding (bytes, or 16-bit units behind a UTF-16 mark), so
// that what is not touched goes back exactly as it came, whether or not it decodes; only names
// are decoded, to compare them.
#include "framework/core/files/profile_text.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"

#include <optional>

#include <windows.h>

namespace zel::files {

namespace {

// Sets one key in a profile file's bytes while leaving the text around it alone. The bytes become
// units of the encoding their mark names, the new key line and header are encoded into the same
// units, and a walk over the lines finds the section and the key. The line is then replaced,
// inserted or appended, and the units are turned back into bytes. The caller's string is assigned
// only after that, so a refused name or text that cannot be encoded leaves it unchanged.
enum class text_form { ansi, utf8, utf16_le, utf16_be };

constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The file as units: a byte each for ANSI and UTF-8, a 16-bit unit each behind a UTF-16 mark
// (an odd last byte kept aside).
struct unit_text {
    text_form form = text_form::ansi;
    std::string mark;
    // In the ANSI and UTF-8 forms a unit is one byte from 0 to 255, not a character: a euro sign
    // in UTF-8 takes three units. Such units must go through decoded before they are compared with
    // a name.
    std::wstring units;
    std::string odd_byte;
};

bool wide_units(text_form form) {
    return form == text_form::utf16_le || form == text_form::utf16_be;
}

unit_text to_units(std::string_view bytes) {
    unit_text text;
    if (bytes.starts_with(utf16_le_mark) || bytes.starts_with(utf16_be_mark)) {
        text.form = bytes.starts_with(utf16_le_mark) ? text_form::utf16_le : text_form::utf16_be;
        text.mark = bytes.substr(0, 2);
        const std::string_view rest = bytes.substr(2);
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            // The casts matter where char is signed: a byte such as E9 would otherwise turn
            // negative and spoil the combined unit.
            const auto first = static_cast<unsigned char>(rest[i]);
            const auto second = static_cast<unsigned char>(rest[i + 1]);
            // The bytes 41 00 in little-endian order and 00 41 in big-endian order both give
            // 0x0041.
            text.units.push_back(
                static_cast<wchar_t>(text.form == text_form::utf16_be ? first << 8 | second : second << 8 | first));
        }
        // With 5 bytes this takes the one at index 4; with 4 bytes it starts at the end and gives
        // an empty string.
        text.odd_byte = rest.substr(rest.size() - rest.size() % 2);
        return text;
    }
    text.form = bytes.starts_with(utf8_mark) ? text_form::utf8 : text_form::ansi;
    if (text.form == text_form::utf8) {
        text.mark = utf8_mark;
        bytes.remove_prefix(utf8_mark.size());
    }
    for (const char byte : bytes) {
        text.units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}

// Mirrors to_units step by step, so units that were not edited give back the bytes they came from.
// The odd byte stays last, even behind added text.
std::string to_bytes(const unit_text& text) {
    std::string bytes = text.mark;
    for (const wchar_t unit : text.units) {
        if (text.form == text_form::utf16_le) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        } else if (text.form == text_form::utf16_be) {
            bytes.push_back(static_cast<char>(unit >> 8));
            bytes.push_back(static_cast<char>(unit & 0xFF));
        } else {
            bytes.push_back(static_cast<char>(unit));
        }
    }
    return bytes + text.odd_byte;
}

std::string narrow_units(std::wstring_view units) {
    std::string bytes;
    for (const wchar_t unit : units) {
        bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}

// A name as the profile functions read it in the file's encoding.
std::wstring decoded(text_form form, std::wstring_view units) {
    if (wide_units(form)) {
        return std::wstring(units);
    }
    const std::string bytes = narrow_units(units);
    return form == text_form::utf8 ? to_wide(bytes) : code_page_to_wide(bytes, CP_ACP);
}

// Text in the file's units; none when an ANSI file's code page cannot hold it.
std::optional<std::wstring> encoded(text_form form, std::wstring_view text) {
    if (wide_units(form)) {
        return std::wstring(text);
    }
    std::string bytes;
    try {
        bytes = to_narrow(text, form == text_form::utf8 ? CP_UTF8 : CP_ACP);
    } catch (const exceptions::error&) {
        return std::nullopt;
    }
    // The code page may replace a character with a similar one without failing, so the bytes are
    // decoded again and must give the same text.
    if (form == text_form::ansi && code_page_to_wide(bytes, CP_ACP) != text) {
        return std::nullopt;
    }
    std::wstring units;
    for (const char byte : bytes) {
        units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return units;
}

bool is_blank(wchar_t unit) {
    return unit == L' ' || unit == L'\t';
}

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Ordinal comparison ignores case without depending on the user's locale. The lengths are passed
// because the views need not end in a null.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

struct line {
    std::size_t start = 0;
    std::size_t end = 0;  // where its line end begins
    std::size_t next = 0; // after its line end
};

// CR LF, a lone LF and a lone CR each end a line. For "a\r\nb" the first line has end 1 and next
// 3, the second has end and next 4, and the call after that gives none. The value of next is
// greater than start for each line returned, so a walk over the lines always finishes.
std::optional<line> next_line(std::wstring_view units, std::size_t start) {
    if (start >= units.size()) {
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < units.size() && units[end] != L'\r' && units[end] != L'\n') {
        ++end;
    }
    std::size_t next = end;
    if (next < units.size() && units[next] == L'\r') {
        ++next;
    }
    if (next < units.size() && units[next] == L'\n' && (next == end || units[end] == L'\r')) {
        ++next;
    }
    return line{start, end, next};
}

// The first line end of the file, CR LF when it has none.
std::wstring line_end_of(std::wstring_view units) {
    const std::optional<line> first = next_line(units, 0);
    if (!first || first->end == first->next) {
        return L"\r\n";
    }
    return std::wstring(units.substr(first->end, first->next - first->end));
}

// The name between '[' and the last ']' of a header line; none for another line.
std::optional<std::wstring_view> header_name(std::wstring_view text) {
    if (text.empty() || text.front() != L'[') {
        return std::nullopt;
    }
    // Searching from the back lets the name contain a ']': "[a]b]" gives "a]b". Text after the
    // last one is ignored, and without any the rest of the line is the name.
    const std::size_t close = text.rfind(L']');
    const std::wstring_view inside = text.substr(1, close == std::wstring_view::npos || close == 0 ? std::wstring_view::npos
                                                                                                    : close - 1);
    return trimmed(inside);
}

// The key of a line in a section: what stands before its '=', or the whole line without one.
std::wstring_view key_name(std::wstring_view text) {
    return trimmed(text.substr(0, text.find(L'=')));
}

// Accepts only what the walk below would find again. Names are trimmed when read, so outer blanks
// would stop them from matching; a '=' would end the key early, a leading '[' would turn its line
// into a header, and a line break would split it. The value may be empty and may contain '='.
bool is_writable(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    const auto breaks = [](std::wstring_view text) {
        // The explicit length of 3 is needed to include the null, which would otherwise end the
        // literal.
        return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos;
    };
    return !trimmed(section).empty() && trimmed(section) == section && !trimmed(key).empty() &&
           trimmed(key) == key && !breaks(section) && !breaks(key) && !breaks(value) &&
           section.find(L']') == std::wstring_view::npos && key.find(L'=') == std::wstring_view::npos &&
           key.front() != L'[';
}

} // namespace

bool set_profile_key(std::string& bytes, std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    if (!is_writable(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    unit_text text = to_units(bytes);
    const std::wstring key_line_text = std::wstring(key) + L"=" + std::wstring(value);
    // Both texts are encoded before the search, so a failure is known before anything is edited.
    const std::optional<std::wstring> key_line = encoded(text.form, key_line_text);
    const std::optional<std::wstring> header = encoded(text.form, L"[" + std::wstring(section) + L"]");
    if (!key_line || !header) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    const std::wstring line_end = line_end_of(text.units);
    // This view points into text.units and may no longer be valid once that string is changed, so
    // everything taken from it must be worked out before the replace, insert or append.
    const std::wstring_view units = text.units;
    bool in_section = false;
    std::optional<std::size_t> insert_at;
    for (std::optional<line> current = next_line(units, 0); current; current = next_line(units, current->next)) {
        const std::wstring_view content = trimmed(units.substr(current->start, current->end - current->start));
        if (const std::optional<std::wstring_view> name = header_name(content)) {
            // The next header ends the search, whatever its name, so a second section of the same
            // name further down is not looked at.
            if (in_section) {
                break;
            }
            if (!insert_at && same_name(decoded(text.form, *name), section)) {
                in_section = true;
                // The place right after the header serves a section that has no lines yet.
                insert_at = current->next;
            }
            continue;
        }
        // Blank lines do not move the insertion point, so a new key lands after the section's last
        // line with text and before the empty lines that separate it from the next header.
        if (!in_section || content.empty()) {
            continue;
        }
        if (same_name(decoded(text.form, key_name(content)), key)) {
            // The line end is outside the replaced range and stays, while blanks around the old
            // text go: "  a=1 \r\n" becomes "a=2\r\n". The first match returns, so later lines
            // with the same key are kept as they are.
            text.units.replace(current->start, current->end - current->start, *key_line);
            bytes = to_bytes(text);
            return true;
        }
        insert_at = current->next;
    }
    const bool ends_open = !units.empty() && units.back() != L'\r' && units.back() != L'\n';
    if (insert_at) {
        // A last line without a line end needs one before the new key. For "[s]\r\na=1" and b=2
        // the insertion point is 8, the size of the text, so "\r\nb=2\r\n" is added; anywhere
        // earlier the line before is already ended.
        const bool at_open_end = *insert_at == units.size() && ends_open;
        text.units.insert(*insert_at, (at_open_end ? line_end : L"") + *key_line + line_end);
    } else {
        // Reached when no header matched. An empty file becomes "[s]\r\nk=v\r\n", without a line
        // end in front.
        text.units += (ends_open ? line_end : L"") + *header + line_end + *key_line + line_end;
    }
    bytes = to_bytes(text);
    return true;
}

} // namespace zel::files
