// processor_variables.cpp: the "variable" elements of the collection script.
//
// A variable names a registry value: read in the 64-bit view, then in the 32-bit view, an empty
// text counting as missing, then the element's default. The stored value has its environment
// variables and shell folders expanded, so a default such as "%CSIDL_COMMON_APPDATA%\Velmora"
// works wherever the variable is used. A script error (unknown source or type, a missing
// attribute, a bad root key) is reported and nothing is stored.
#include "support/collection/enum_stringizer.h"
#include "support/collection/script/registry_info.h"
#include "support/collection/script/script_attribute.h"
#include "support/collection/script/script_environment.h"
#include "support/collection/script/xml_processor.h"

#include "framework/core/registry/registry.h"
#include "framework/core/text/string_conversion.h"

#include <cwchar>

#include <windows.h>

namespace zel::support_fwk {

namespace {

const EnumStringizer<DWORD>& registry_value_types() {
    static const EnumStringizer<DWORD> types{{REG_SZ, "REG_SZ"}};
    return types;
}

// The value's text in one view; empty when it is missing or empty.
std::wstring read_view(HKEY root, const std::wstring& subkey, const wchar_t* value_name, REGSAM view) {
    std::wstring text;
    if (!registry::get_string_value(root, subkey.c_str(), value_name, text, view)) {
        return {};
    }
    return text;
}

} // namespace

void XmlProcessor::processVariable(const XmlNode& element) {
    try {
        readVariable(element);
    } catch (...) {
        reportCaught(std::current_exception(), script_item_name(element));
    }
}

void XmlProcessor::readVariable(const XmlNode& element) {
    const wchar_t* source = script_attribute(element, L"source");
    const wchar_t* name = script_attribute(element, L"name");
    const wchar_t* path = script_attribute(element, L"path");
    const wchar_t* value_name = script_attribute(element, L"value");
    const wchar_t* type = script_attribute(element, L"type");
    if (source == nullptr || std::wcscmp(source, L"registry") != 0 || name == nullptr || path == nullptr ||
        value_name == nullptr || type == nullptr ||
        registry_value_types().values().count(to_narrow(type)) == 0) {
        report_(ERROR_CALL_NOT_IMPLEMENTED, L"XmlProcessor::processVariable");
        return;
    }
    std::wstring subkey = path;
    const HKEY root = RegistryInfo::separateHkey(subkey);
    std::wstring text = read_view(root, subkey, value_name, KEY_WOW64_64KEY);
    if (text.empty()) {
        text = read_view(root, subkey, value_name, KEY_WOW64_32KEY);
    }
    if (text.empty()) {
        const wchar_t* fallback = script_attribute(element, L"default");
        if (fallback == nullptr || *fallback == L'\0') {
            return;
        }
        text = fallback;
    }
    const auto environment = Environment::instance();
    environment->setVariable(name, environment->expandSystemPlaceholders(text));
}

} // namespace zel::support_fwk
