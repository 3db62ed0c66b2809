#include "app/zip/zip_name.h"

#include "framework/core/text/string_conversion.h"

#include <algorithm>
#include <optional>

namespace zel::zip {
namespace {

// Stands for characters the package had to cut away or replace: before a number, or alone for a
// last part that the cut left without a name.
constexpr wchar_t cut_away_marker = L'~';

bool is_high_surrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One character at the front of a text: its UTF-16 units and the bytes of its UTF-8 form (a
// lone surrogate is written as U+FFFD, three bytes).
struct character_size {
    size_t units;
    size_t utf8_bytes;
};

character_size front_character(std::wstring_view text) {
    const wchar_t c = text.front();
    if (is_high_surrogate(c) && text.size() > 1 && is_low_surrogate(text[1])) {
        return {2, 4};
    }
    return {1, c < 0x80 ? 1u : c < 0x800 ? 2u : 3u};
}

// The parts between separators joined by "/", without empty, "." and ".." parts.
std::wstring inside_parts(std::wstring_view name) {
    std::wstring joined;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of(L"\\/", start), name.size());
        const std::wstring_view part = name.substr(start, end - start);
        if (!part.empty() && part != L"." && part != L"..") {
            if (!joined.empty()) {
                joined += L'/';
            }
            joined += part;
        }
        start = end + 1;
    }
    return joined;
}

// The longest front of whole characters within both limits: its UTF-16 units and UTF-8 bytes.
character_size cut_front(std::wstring_view name, size_t max_units = max_name_length,
                         size_t max_bytes = max_name_length) {
    character_size front{0, 0};
    while (front.units < name.size()) {
        const character_size next = front_character(name.substr(front.units));
        if (front.units + next.units > max_units || front.utf8_bytes + next.utf8_bytes > max_bytes) {
            break;
        }
        front.units += next.units;
        front.utf8_bytes += next.utf8_bytes;
    }
    return front;
}

// The size of a whole text, or none when it passes either limit.
std::optional<character_size> size_within_limits(std::wstring_view text) {
    const character_size front = cut_front(text);
    return front.units == text.size() ? std::optional<character_size>(front) : std::nullopt;
}

// How many ASCII characters still fit after a text within both limits.
size_t ascii_room_after(std::wstring_view text) {
    const character_size size = cut_front(text);
    return max_name_length - std::max(size.units, size.utf8_bytes);
}

// Where the name's last part starts: after its last "/" (0 when it has none).
size_t last_part_start(std::wstring_view name) {
    return name.rfind(L'/') + 1;
}

// The number in base 36 (0-9, then a-z: one letter case, as names compare without it).
std::wstring base36(unsigned number) {
    std::wstring digits;
    do {
        const unsigned digit = number % 36;
        digits.insert(digits.begin(), static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10));
        number /= 36;
    } while (number != 0);
    return digits;
}

// Where the extension of the name's last part starts (the name's end when it has none); a dot
// that begins the part names a hidden file rather than starting an extension.
size_t extension_start(std::wstring_view name) {
    const size_t part = last_part_start(name);
    const size_t dot = name.rfind(L'.');
    return dot != std::wstring_view::npos && dot > part ? dot : name.size();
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
    std::wstring result = inside_parts(name);
    result.resize(cut_front(result).units);
    const size_t part = last_part_start(result);
    const std::wstring_view last = std::wstring_view(result).substr(part);
    // What the cut left of the last part is no name of its own ("." or "..", which readers
    // drop, or nothing): the file keeps its folder under a marker, where one still fits.
    if (last == L"." || last == L".." || (part > 0 && last.empty() && ascii_room_after(result) > 0)) {
        result.resize(part);
        result += cut_away_marker;
    }
    if (!result.empty() && result.back() == L'/') {
        result.pop_back(); // the folder fills the limits: the name ends with it
    }
    return result;
}

std::wstring uncut_archive_name(std::wstring_view name) {
    return inside_parts(name);
}

std::wstring numbered_archive_name(std::wstring_view archive_name, unsigned number) {
    // The number replaces characters of the last part only: the folder stays whole.
    const std::wstring folder(archive_name.substr(0, last_part_start(archive_name)));
    const std::wstring marker = cut_away_marker + std::to_wstring(number);
    size_t stem_end = extension_start(archive_name);
    std::wstring tail = marker + std::wstring(archive_name.substr(stem_end));
    if (!size_within_limits(folder + tail)) {
        stem_end = archive_name.size();
        tail = marker;
    }
    if (!size_within_limits(folder + tail)) {
        const std::wstring tag = base36(number);
        return tag.size() <= ascii_room_after(folder) ? folder + tag : std::wstring();
    }
    const character_size tail_size = cut_front(tail);
    const std::wstring_view stem = archive_name.substr(0, stem_end);
    const size_t kept =
        cut_front(stem, max_name_length - tail_size.units, max_name_length - tail_size.utf8_bytes).units;
    return std::wstring(stem.substr(0, kept)) + tail;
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
