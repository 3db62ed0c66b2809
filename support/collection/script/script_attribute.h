// script_attribute.h: reading an attribute of a collection-script element.
//
// Attribute names match ignoring case and the first attribute of a name counts; an attribute
// written without a value reads as missing.
//
//   const wchar_t* from = zel::support_fwk::script_attribute(item, L"from");   // null when missing
#pragma once
#include "support/collection/xml/xml_node.h"

#include <string_view>

namespace zel::support_fwk {

const wchar_t* script_attribute(const XmlNode& element, std::wstring_view name) noexcept;

} // namespace zel::support_fwk
