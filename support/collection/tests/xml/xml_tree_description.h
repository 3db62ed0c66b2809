// xml_tree_description.h: a compact text of an XmlNode tree, so tests compare whole trees in
// one expectation.
//
// An element is its name ("?" first for a declaration, "#doc" for the unnamed document node),
// its attributes in brackets (name=value, or the bare name without value) and its content in
// braces, in document order: texts in double quotes, clear sections as open|value|close.
//
//   describe(XmlNode::parseText(L"<a x='1'>hi<!--c--><b/></a>", nullptr, nullptr))
//       == "a[x=1]{\"hi\" <!--|c|--> b}"
#pragma once
#include "support/collection/xml/xml_node.h"

#include <string>

namespace zel::xml::test {

std::string describe(const XmlNode& node);

} // namespace zel::xml::test
