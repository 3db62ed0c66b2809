// xml_tokenizer.h: splits the text of an XML document into the parser's tokens.
//
// Blanks (space, tab, CR, LF) separate tokens and are skipped. A clear section's open marker
// (ignoring case) is one token; a quote runs to the next quote of the same kind unless a '<'
// or the end of the text comes first (then it is plain text); plain text runs to a blank (which
// is consumed), to '<', '=', '>' or "/>", or to the end.
//
//   zel::xml::tokenizer tokens(L"<a x='1'/>");
//   zel::xml::token t = tokens.next();   // tag_start
#pragma once
#include "support/collection/xml/xml_markup.h"

#include <cstddef>
#include <string_view>

namespace zel::xml {

enum class token_kind {
    text = 0,
    quoted_text = 1,
    tag_start = 2,         // "<"
    end_tag_start = 3,     // "</"
    tag_close = 4,         // ">"
    equals = 5,            // "="
    declaration_start = 6, // "<?"
    short_close = 7,       // "/>"
    clear_section = 8,     // an open marker of the clear-tag table
    end_of_text = 9,
};

struct token {
    token_kind kind;
    size_t start;  // index of the token's first character
    std::wstring_view text;
    const clear_tag* clear = nullptr; // the table row of a clear_section token
};

class tokenizer {
public:
    explicit tokenizer(std::wstring_view text) noexcept : text_(text) {}

    token next() noexcept;

    std::wstring_view text() const noexcept { return text_; }
    size_t position() const noexcept { return position_; }
    void set_position(size_t position) noexcept { position_ = position; }

private:
    token make(token_kind kind, size_t start, size_t length) noexcept;
    token plain_text(size_t start) noexcept;

    std::wstring_view text_;
    size_t position_ = 0;
};

} // namespace zel::xml
