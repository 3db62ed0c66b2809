// xml_parse_text.cpp: XmlNode::parseText, the document-level rules around the parser: which
// node is the result, the top tag, and where an error is reported (see xml_node.h).
#include "support/collection/xml/xml_markup.h"
#include "support/collection/xml/xml_node.h"
#include "support/collection/xml/xml_node_data.h"
#include "support/collection/xml/xml_parser.h"

#include <cwchar>
#include <new>

namespace {

// Line and column of an index, both from 1; each LF starts a new line, every other character
// (CR included) is one column.
void locate(std::wstring_view text, size_t position, XmlResults& results) {
    int32_t line = 1;
    int32_t column = 1;
    for (size_t i = 0; i < position && i < text.size(); ++i) {
        if (text[i] == L'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    results.line = line;
    results.column = column;
}

// A document node holding exactly one element and nothing else stands for that element.
XmlNode single_element_or(const XmlNode& document) {
    if (document.childCount() == 1 && document.textCount() == 0 && document.clearCount() == 0 &&
        document.attributeCount() == 0) {
        return document.child(0);
    }
    return document;
}

// The node itself when it has the tag's name, else the first child of that name, entering the
// first declaration met (a declaration holds everything that follows it).
XmlNode find_top(const XmlNode& node, const wchar_t* tag) {
    if (zel::xml::names_equal(node.name(), tag)) {
        return node;
    }
    XmlNode scope = node;
    for (int32_t index = 0; index < scope.childCount();) {
        XmlNode child = scope.child(index);
        if (zel::xml::names_equal(child.name(), tag)) {
            return child;
        }
        if (child.isDeclaration()) {
            scope = child;
            index = 0;
        } else {
            ++index;
        }
    }
    return XmlNode();
}

} // namespace

XmlNode XmlNode::parseText(const wchar_t* text, const wchar_t* topTag, XmlResults* results) {
    XmlResults ignored;
    XmlResults& out = results != nullptr ? *results : ignored;
    if (text == nullptr) {
        out = {XmlError::no_elements, 0, 0};
        return XmlNode();
    }
    const std::wstring_view view(text, wcsnlen(text, max_document_characters + 1));
    if (view.size() > max_document_characters) {
        out = {XmlError::character_conversion, 0, 0};
        return XmlNode();
    }
    try {
        XmlNode document = zel::xml::node_access::make(L"", false);
        const zel::xml::parse_outcome outcome =
            zel::xml::parse_document(view, *zel::xml::node_access::data(document));
        out.error = outcome.error;
        if (outcome.error != XmlError::none) {
            locate(view, outcome.position, out);
        }
        if (!zel::xml::keeps_tree(outcome.error)) {
            return XmlNode();
        }
        XmlNode result = single_element_or(document);
        if (topTag != nullptr && *topTag != L'\0') {
            result = find_top(result, topTag);
            if (result.isEmpty()) {
                out = {XmlError::first_tag_not_found, 0, 0};
            }
        }
        return result;
    } catch (const std::bad_alloc&) {
        // Whatever part of the tree was made is released on the way out.
        out = {XmlError::character_conversion, 0, 0};
        return XmlNode();
    }
}
