// script_attribute.cpp: reading script attributes (see script_attribute.h).
#include "support/collection/script/script_attribute.h"

namespace zel::support_fwk {

// The pointer refers to the attribute's own string, so it is good only while the element keeps
// that value unchanged.
const wchar_t* script_attribute(const XmlNode& element, std::wstring_view name) noexcept {
    const XmlAttribute* attribute = element.findAttribute(name);
    return attribute != nullptr && attribute->value ? attribute->value->c_str() : nullptr;
}

std::wstring script_item_name(const XmlNode& element) {
    // A missing attribute becomes an empty text, so a copyFile item without "from" is still named,
    // as "copyFile ''".
    const auto text = [&](std::wstring_view name) {
        const wchar_t* value = script_attribute(element, name);
        return std::wstring(value != nullptr ? value : L"");
    };
    const auto quoted = [](const std::wstring& subject) { return L" '" + subject + L"'"; };
    const std::wstring action = text(L"action");
    if (action == L"copyFile") {
        return action + quoted(text(L"from"));
    }
    if (action == L"custom" || action == L"health") {
        return action + quoted(text(L"job"));
    }
    if (action == L"enumerate") {
        return action + L" " + text(L"source") + quoted(text(L"path"));
    }
    // This test has to come before the plain execute below, which would match too. An
    // archiveFilePath that is present but empty still counts, as only null means missing.
    if (action == L"execute" && script_attribute(element, L"archiveFilePath") != nullptr) {
        return action + quoted(text(L"archiveFilePath")) + L" (" + text(L"commandLine") + L")";
    }
    if (action == L"execute") {
        return action + quoted(text(L"commandLine"));
    }
    if (element.name() == L"variable") {
        return L"variable" + quoted(text(L"name"));
    }
    // Actions are compared with case, so "CopyFile" comes out as "item 'CopyFile'", and an element
    // with no action as "item ''".
    return L"item" + quoted(action);
}

} // namespace zel::support_fwk
