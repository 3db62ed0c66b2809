// xml_entities.cpp: decoding and encoding of character entities (see xml_entities.h).
#include "support/collection/xml/xml_entities.h"

#include "support/collection/xml/xml_markup.h"

#include <cstdint>
#include <utility>

namespace zel::xml {
namespace {

constexpr wchar_t replacement_character = 0xFFFD;

// Returns -1 for anything that is not a digit of the base; letters count only in hexadecimal.
int digit_value(wchar_t c, bool hexadecimal) noexcept {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (hexadecimal && c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (hexadecimal && c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

// A numeric reference at the start of text ("&#...;"); its character and length, or none.
std::optional<std::pair<wchar_t, size_t>> numeric_reference(std::wstring_view text) noexcept {
    // Skips the "&#" that the caller has already seen.
    size_t digits = 2;
    const bool hexadecimal = digits < text.size() && (text[digits] == L'x' || text[digits] == L'X');
    if (hexadecimal) {
        ++digits;
    }
    const size_t end = text.find(L';', digits);
    if (end == std::wstring_view::npos) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (size_t i = digits; i < end; ++i) {
        const int digit = digit_value(text[i], hexadecimal);
        if (digit < 0) {
            return std::nullopt;
        }
        // Keeps the low 16 bits at every step, so long digit runs can't overflow and the result
        // fits one UTF-16 unit. For "&#x42;" the value goes 4, then 4 * 16 + 2 = 66, which is 'B',
        // with a length of 6.
        value = (value * (hexadecimal ? 16 : 10) + static_cast<uint32_t>(digit)) & 0xFFFF;
    }
    return std::pair{static_cast<wchar_t>(value), end + 1};
}

// One of the five named entities at the start of text; its character and length, or none.
std::optional<std::pair<wchar_t, size_t>> named_entity(std::wstring_view text) noexcept {
    for (const entity& row : entities) {
        // A row's name includes the '&' and the ';', so its size is the whole length to skip. Case
        // is ignored, so "&LT;" is read like "&lt;".
        if (starts_with_ignoring_case(text, row.name)) {
            return std::pair{row.character, row.name.size()};
        }
    }
    return std::nullopt;
}

bool is_high_surrogate(wchar_t c) noexcept {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c) noexcept {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Characters outside XML 1.0's Char production (surrogates are judged in pairs by the caller).
bool is_disallowed(wchar_t c) noexcept {
    // Flags either half of a surrogate pair, so valid pairs have to be handled before this is
    // asked.
    return (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || is_high_surrogate(c) || is_low_surrogate(c) ||
           c == 0xFFFE || c == 0xFFFF;
}

} // namespace

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes the text
// "&lt;". A '&' that starts no known reference makes the whole run fail with nullopt; no partial
// result is returned.
std::optional<std::wstring> decode_entities(std::wstring_view run) {
    std::wstring result;
    // A reference is longer than the one character it stands for, so the result never outgrows the
    // run.
    result.reserve(run.size());
    size_t position = 0;
    while (position < run.size()) {
        const size_t ampersand = run.find(L'&', position);
        // Without a further '&' the count is huge, and substr cuts it to the rest of the run.
        result.append(run.substr(position, ampersand - position));
        if (ampersand == std::wstring_view::npos) {
            break;
        }
        const std::wstring_view rest = run.substr(ampersand);
        const auto reference = rest.size() > 2 && rest[1] == L'#' ? numeric_reference(rest) : named_entity(rest);
        if (!reference) {
            return std::nullopt;
        }
        result.push_back(reference->first);
        position = ampersand + reference->second;
    }
    return result;
}

void put_encoded(text_sink& sink, std::wstring_view text, encoding_context context) noexcept {
    const bool attribute = context == encoding_context::attribute_value;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A complete pair is one valid character and passes unchanged. Both halves are consumed
        // here, so a surrogate that gets further down is a lone one and is replaced.
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            sink.put(c);
            sink.put(text[++i]);
            continue;
        }
        const entity* named = nullptr;
        for (const entity& row : entities) {
            if (row.character == c) {
                named = &row;
            }
        }
        // The five named characters are encoded in both contexts, so even an apostrophe in a text
        // becomes "&apos;".
        if (named != nullptr) {
            sink.put(named->name);
        } else if (c == L'\r') {
            sink.put(L"&#13;");
        } else if (attribute && c == L'\n') {
            sink.put(L"&#10;");
        } else if (attribute && c == L'\t') {
            sink.put(L"&#9;");
        } else if (is_disallowed(c)) {
            sink.put(replacement_character);
        } else {
            sink.put(c);
        }
    }
}

} // namespace zel::xml
