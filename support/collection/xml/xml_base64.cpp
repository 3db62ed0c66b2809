// xml_base64.cpp: base64 for XML texts (see xml_base64.h).
#include "support/collection/xml/xml_base64.h"

#include "framework/core/text/base64.h"
#include "support/collection/xml/xml_markup.h"

#include <optional>
#include <string_view>

namespace {

using zel::base64_sextet;

// Reads the characters of a base64 text, skipping blanks; NUL at the end.
class base64_reader {
public:
    // The text must not be null and must end in a NUL, the only thing that stops the reader.
    explicit base64_reader(const wchar_t* text) noexcept : next_(text) {}

    wchar_t next() noexcept {
        while (zel::xml::is_blank(*next_)) {
            ++next_;
        }
        // Doesn't step past the NUL, so further calls keep returning it.
        return *next_ == L'\0' ? L'\0' : *next_++;
    }

private:
    const wchar_t* next_;
};

// NUL and '=' are not illegal here because they end or pad a text; whether they are acceptable
// depends on their place, which the callers judge.
bool is_illegal(wchar_t c) noexcept {
    return c != L'\0' && c != L'=' && base64_sextet(c) < 0;
}

void set(XmlError* error, XmlError value) noexcept {
    if (error != nullptr) {
        *error = value;
    }
}

} // namespace

const wchar_t* XmlBase64::encode(const uint8_t* bytes, size_t length) {
    const std::string text = zel::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes), length));
    // Base64 output is plain ASCII, so widening each char gives the right wide character.
    text_.assign(text.begin(), text.end());
    return text_.c_str();
}

size_t XmlBase64::decodeSize(const wchar_t* text, XmlError* error) {
    size_t count = 0;
    size_t padding = 0;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        if (zel::xml::is_blank(*c)) {
            continue;
        }
        if (is_illegal(*c)) {
            set(error, XmlError::base64_illegal_character);
            return 0;
        }
        ++count;
        // Counts only the '=' at the very end, since any other character sets it back to 0.
        padding = *c == L'=' ? padding + 1 : 0;
    }
    set(error, count % 4 != 0 ? XmlError::base64_length_warning : XmlError::none);
    // Four characters carry three bytes, rounded down: "QQ==" has count 4 and padding 2, so 2 * 3
    // / 4 = 1. The unpadded "QQ" also gives 1, but with the length warning. Padding never exceeds
    // the count, so the subtraction can't wrap.
    return (count - padding) * 3 / 4;
}

// Works in groups of four characters of six bits each and writes a byte as soon as its eight bits
// are known. With a buffer of 2, "QUI=" (sextets 16, 20, 8) writes 0x41 and 0x42, then meets '='
// with the buffer full and is complete.
XmlBase64Result XmlBase64::decode(const wchar_t* text, uint8_t* buffer, size_t length, XmlError* error) {
    set(error, XmlError::none);
    base64_reader reader(text);
    size_t written = 0;
    const auto fail = [error](XmlError reason, XmlBase64Result result) {
        set(error, reason);
        return result;
    };
    // The third and fourth characters of a group: '=' ends the text when the buffer is full.
    const auto check_tail = [&](wchar_t c) -> std::optional<XmlBase64Result> {
        if (is_illegal(c)) {
            return fail(XmlError::base64_illegal_character, XmlBase64Result::failure);
        }
        // Comes before the test for a full buffer, so a text that stops inside a group is
        // truncated even when all its bytes fit: "QQ" into one byte.
        if (c == L'\0') {
            return fail(XmlError::base64_truncated_warning, XmlBase64Result::truncated);
        }
        // With no room left, only '=' is a proper end; the rest of the text is then not read.
        if (written == length) {
            return c == L'=' ? XmlBase64Result::complete
                             : fail(XmlError::base64_buffer_too_small, XmlBase64Result::failure);
        }
        if (c == L'=') {
            return fail(XmlError::base64_truncated_warning, XmlBase64Result::truncated);
        }
        // No result means an ordinary character and room for at least one more byte, which the
        // writes after both calls rely on.
        return std::nullopt;
    };
    for (;;) {
        const wchar_t c0 = reader.next();
        if (is_illegal(c0)) {
            return fail(XmlError::base64_illegal_character, XmlBase64Result::failure);
        }
        if (c0 == L'\0') {
            return XmlBase64Result::complete;
        }
        if (c0 == L'=') {
            return written == length ? XmlBase64Result::complete
                                     : fail(XmlError::base64_truncated_warning, XmlBase64Result::truncated);
        }
        const wchar_t c1 = reader.next();
        if (is_illegal(c1)) {
            return fail(XmlError::base64_illegal_character, XmlBase64Result::failure);
        }
        // One character holds only six bits, so a group that ends here can't yield a byte.
        if (c1 == L'\0' || c1 == L'=') {
            return fail(XmlError::base64_truncated_warning, XmlBase64Result::truncated);
        }
        // Two data characters always make a byte, so a full buffer at this point means the text is
        // longer than the buffer.
        if (written == length) {
            return fail(XmlError::base64_buffer_too_small, XmlBase64Result::failure);
        }
        // All six bits of the first character and the top two of the second: Q and U give 16 << 2
        // | 20 >> 4 = 0x41.
        buffer[written++] = static_cast<uint8_t>(base64_sextet(c0) << 2 | base64_sextet(c1) >> 4);
        const wchar_t c2 = reader.next();
        if (const auto end = check_tail(c2)) {
            return *end;
        }
        buffer[written++] = static_cast<uint8_t>((base64_sextet(c1) & 0xF) << 4 | base64_sextet(c2) >> 2);
        const wchar_t c3 = reader.next();
        if (const auto end = check_tail(c3)) {
            return *end;
        }
        // The low two bits of the third character and all six of the fourth: the J and D of "QUJD"
        // give 1 << 6 | 3 = 0x43.
        buffer[written++] = static_cast<uint8_t>((base64_sextet(c2) & 0x3) << 6 | base64_sextet(c3));
    }
}
