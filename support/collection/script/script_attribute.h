// script_attribute.h: reading an attribute of a collection-script element, and naming an item
// in the log.
//
// Attribute names match ignoring case and the first attribute of a name counts; an attribute
// written without a value reads as missing.
//
//   const wchar_t* from = zel::support_fwk::script_attribute(item, L"from");   // null when missing
//   support_log("%S failed", zel::support_fwk::script_item_name(item).c_str());
#pragma once
#include "support/collection/xml/xml_node.h"

#include <string>
#include <string_view>

namespace zel::support_fwk {

const wchar_t* script_attribute(const XmlNode& element, std::wstring_view name) noexcept;

// The item as a log line names it: its action and what the action works on, such as
// "copyFile 'C:\x\*.log'", "health 'pingReport'", "enumerate registry 'HKEY_CURRENT_USER\x'" or
// "execute 'Tools\out.exec' (tool.exe %OutputFilePath%)"; a variable by its name, "variable
// '%Dir%'".
std::wstring script_item_name(const XmlNode& element);

} // namespace zel::support_fwk
