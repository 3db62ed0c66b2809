// xml_tree_description.cpp: compact texts of XmlNode trees (see xml_tree_description.h).
#include "support/collection/tests/xml/xml_tree_description.h"

#include "framework/core/text/utf8.h"

namespace zel::xml::test {

// Calls itself for each child element, so one string covers the whole subtree. Names and values go
// in unescaped: the result is meant for comparing, not for parsing back.
std::string describe(const XmlNode& node) {
    if (node.isEmpty()) {
        return "(empty)";
    }
    std::string text = node.name().empty() ? "#doc" : (node.isDeclaration() ? "?" : "") + utf16_to_utf8(node.name());
    if (node.attributeCount() > 0) {
        text += '[';
        for (int32_t i = 0; i < node.attributeCount(); ++i) {
            const XmlAttribute& attribute = *node.attribute(i);
            text += (i > 0 ? " " : "") + utf16_to_utf8(attribute.name);
            // Keeps a missing value apart from an empty one: y alone gives "y", while y="" gives
            // "y=".
            if (attribute.value) {
                text += '=' + utf16_to_utf8(*attribute.value);
            }
        }
        text += ']';
    }
    if (node.contentCount() > 0) {
        text += '{';
        for (int32_t i = 0; i < node.contentCount(); ++i) {
            // The item's index counts within its own kind, so it is only meaningful with the
            // accessor of that kind: child, text or clear. Walking the items in turn is what keeps
            // the document order.
            const XmlContent item = *node.content(i);
            text += i > 0 ? " " : "";
            switch (item.kind) {
            case XmlContentKind::element:
                text += describe(node.child(item.index));
                break;
            case XmlContentKind::text:
                text += '"' + utf16_to_utf8(*node.text(item.index)) + '"';
                break;
            case XmlContentKind::clear: {
                const XmlClear& section = *node.clear(item.index);
                text += utf16_to_utf8(section.open) + '|' + utf16_to_utf8(section.value) + '|' +
                        utf16_to_utf8(section.close);
                break;
            }
            }
        }
        text += '}';
    }
    return text;
}

} // namespace zel::xml::test
