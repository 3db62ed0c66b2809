// xml_parser.h: the forgiving parser behind XmlNode::parseText.
//
// Fills a document node (a node without name) with what the text holds and reports the first
// problem: its code and the index in the text where it is reported. It never fails on
// structure alone: an end tag that names an outer element closes every element up to it
// (warning), and elements still open at the end of the text stay open (warning). Nesting depth
// is limited only by memory.
//
//   XmlNode document = zel::xml::node_access::make(L"", false);
//   zel::xml::parse_outcome outcome = zel::xml::parse_document(text, *zel::xml::node_access::data(document));
#pragma once
#include "support/collection/xml/xml_error.h"

#include <cstddef>
#include <string_view>

struct XmlNodeData;

namespace zel::xml {

struct parse_outcome {
    XmlError error;
    size_t position; // meaningful for an error or the warning
};

parse_outcome parse_document(std::wstring_view text, XmlNodeData& document);

} // namespace zel::xml
