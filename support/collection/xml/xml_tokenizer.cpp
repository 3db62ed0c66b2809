// xml_tokenizer.cpp: the tokens of the XML parser (see xml_tokenizer.h).
#include "support/collection/xml/xml_tokenizer.h"

namespace zel::xml {

// Leaves the position just past the token, where the next call resumes. The token's text is a view
// into the document, not a copy.
token tokenizer::make(token_kind kind, size_t start, size_t length) noexcept {
    position_ = start + length;
    return token{kind, start, text_.substr(start, length)};
}

// Called only where the first character cannot end the scan, so the token is never empty and the
// parser always advances.
token tokenizer::plain_text(size_t start) noexcept {
    size_t end = start;
    while (end < text_.size()) {
        const wchar_t c = text_[end];
        if (is_blank(c)) {
            token result = make(token_kind::text, start, end - start);
            // make() left the position on the blank: for "ab c" this moves it from 2 to 3, while
            // the token stays "ab".
            position_ = end + 1;
            return result;
        }
        // A '/' ends the text only before '>': "a/b" is one token, "a/>" stops after "a".
        if (c == L'<' || c == L'=' || c == L'>' || (c == L'/' && end + 1 < text_.size() && text_[end + 1] == L'>')) {
            break;
        }
        ++end;
    }
    return make(token_kind::text, start, end - start);
}

token tokenizer::next() noexcept {
    while (position_ < text_.size() && is_blank(text_[position_])) {
        ++position_;
    }
    const size_t start = position_;
    if (start == text_.size()) {
        return make(token_kind::end_of_text, start, 0);
    }
    const std::wstring_view rest = text_.substr(start);
    // Tested before the switch, which would turn the same '<' into a tag start; the first matching
    // row wins.
    if (rest[0] == L'<') { // where every open marker starts
        for (const clear_tag& row : clear_tags) {
            if (starts_with_ignoring_case(rest, row.open)) {
                token result = make(token_kind::clear_section, start, row.open.size());
                result.clear = &row;
                return result;
            }
        }
    }
    const wchar_t first = rest[0];
    // The zero matches no test below, so a lone last '<' or '/' needs no special case.
    const wchar_t second = rest.size() > 1 ? rest[1] : L'\0';
    switch (first) {
    case L'"':
    case L'\'': {
        // The search starts after the opening quote. In 'x' it finds index 2, so the token has
        // length 3 and keeps both quotes.
        const size_t close = rest.find_first_of(first == L'"' ? L"\"<" : L"'<", 1);
        if (close != std::wstring_view::npos && rest[close] == first) {
            return make(token_kind::quoted_text, start, close + 1);
        }
        return plain_text(start);
    }
    case L'/':
        return second == L'>' ? make(token_kind::short_close, start, 2) : plain_text(start);
    case L'<':
        if (second == L'/') {
            return make(token_kind::end_tag_start, start, 2);
        }
        if (second == L'?') {
            return make(token_kind::declaration_start, start, 2);
        }
        return make(token_kind::tag_start, start, 1);
    case L'=':
        return make(token_kind::equals, start, 1);
    case L'>':
        return make(token_kind::tag_close, start, 1);
    default:
        return plain_text(start);
    }
}

} // namespace zel::xml
