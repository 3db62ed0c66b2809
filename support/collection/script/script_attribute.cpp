// script_attribute.cpp: reading script attributes (see script_attribute.h).
#include "support/collection/script/script_attribute.h"

namespace zel::support_fwk {

const wchar_t* script_attribute(const XmlNode& element, std::wstring_view name) noexcept {
    const XmlAttribute* attribute = element.findAttribute(name);
    return attribute != nullptr && attribute->value ? attribute->value->c_str() : nullptr;
}

} // namespace zel::support_fwk
