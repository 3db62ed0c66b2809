// xml_entities.h: character entities of the XML document model, both ways.
//
// Decoding accepts the five predefined entities (names ignoring case) and numeric references
// ("&#65;", "&#x41;"; the value is kept in 16 bits, no digits give the character 0).
// Encoding writes the five entities, and keeps the text acceptable to any XML 1.0 reader:
// characters XML does not allow (most control characters, lone surrogates, U+FFFE, U+FFFF)
// become U+FFFD, and the line and tab characters a reader would normalise are written as
// numeric references (CR everywhere; also LF and tab inside attribute values).
//
//   std::optional<std::wstring> text = zel::xml::decode_entities(L"a &amp; b");   // "a & b"
//   zel::xml::put_encoded(sink, value, zel::xml::encoding_context::attribute_value);
#pragma once
#include "support/collection/xml/xml_text_sink.h"

#include <optional>
#include <string>
#include <string_view>

namespace zel::xml {

// None when the run holds an unknown entity or a malformed numeric reference.
std::optional<std::wstring> decode_entities(std::wstring_view run);

enum class encoding_context { text, attribute_value };

void put_encoded(text_sink& sink, std::wstring_view text, encoding_context context) noexcept;

} // namespace zel::xml
