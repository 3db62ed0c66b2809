// builtin_script.cpp: loading the program's collection script (see builtin_script.h).
#include "support/collection/builtin_script/builtin_script.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/files/resources.h"
#include "framework/core/text/nocase.h"
#include "framework/core/text/utf8.h"

#include <string>
#include <string_view>

#include <windows.h>

namespace zel::support_fwk {

XmlNode load_builtin_script() {
    const std::vector<uint8_t> bytes = files::load_resource(builtin_script_resource_id, L"XML");
    // The length is passed explicitly because the resource is raw bytes with no terminating zero
    // to rely on.
    const std::wstring text = utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    XmlResults results{};
    XmlNode script = XmlNode::parseText(text.c_str(), L"root", &results);
    // A failed parse shows as an empty node, not as an exception, so it is turned into error 13
    // here, with the position the parser left in results.
    if (script.isEmpty()) {
        throw exceptions::error(ERROR_INVALID_DATA, "The collection script cannot be parsed (line " +
                                                        std::to_string(results.line) + ", column " +
                                                        std::to_string(results.column) + ")");
    }
    return script;
}

// Looks only at the direct children of the node given, ignoring case, so "Variables" matches too.
// The first match wins; a second such element is not read.
XmlNode script_variables(const XmlNode& script) {
    for (int32_t i = 0; i < script.childCount(); ++i) {
        XmlNode child = script.child(i);
        if (nocase::compare(child.name(), L"variables") == 0) {
            return child;
        }
    }
    return XmlNode::emptyNode();
}

} // namespace zel::support_fwk
