// xml_pugixml_test.cpp: differential check against pugixml. Each well-formed document of the
// corpus is parsed by both; the elements, attributes, texts, CDATA sections and comments must
// agree, in document order.
#include "framework/core/text/utf8.h"
#include "support/collection/tests/xml/xml_test_corpus.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

// Both trees are flattened to one notation: <name a="v">...</name>, T(text), C(cdata), M(comment).
void flatten(const XmlNode& node, std::string& out);

void flatten_content(const XmlNode& node, std::string& out) {
    for (int32_t i = 0; i < node.contentCount(); ++i) {
        const XmlContent item = *node.content(i);
        if (item.kind == XmlContentKind::element) {
            flatten(node.child(item.index), out);
        } else if (item.kind == XmlContentKind::text) {
            out += "T(" + zel::utf16_to_utf8(*node.text(item.index)) + ")";
        } else {
            const XmlClear& section = *node.clear(item.index);
            if (section.open == L"<![CDATA[") {
                out += "C(" + zel::utf16_to_utf8(section.value) + ")";
            } else if (section.open == L"<!--") {
                out += "M(" + zel::utf16_to_utf8(section.value) + ")";
            } // a DOCTYPE is not part of the document's content
        }
    }
}

void flatten(const XmlNode& node, std::string& out) {
    if (node.name().empty() || node.isDeclaration()) {
        flatten_content(node, out); // the document node, and a declaration that holds the rest
        return;
    }
    out += "<" + zel::utf16_to_utf8(node.name());
    for (int32_t i = 0; i < node.attributeCount(); ++i) {
        const XmlAttribute& attribute = *node.attribute(i);
        out += " " + zel::utf16_to_utf8(attribute.name) + "=\"" + zel::utf16_to_utf8(attribute.value.value_or(L"")) + "\"";
    }
    out += ">";
    flatten_content(node, out);
    out += "</" + zel::utf16_to_utf8(node.name()) + ">";
}

void flatten(const pugi::xml_node& node, std::string& out) {
    for (const pugi::xml_node& child : node.children()) {
        switch (child.type()) {
        case pugi::node_element:
            out += std::string("<") + child.name();
            for (const pugi::xml_attribute& attribute : child.attributes()) {
                out += std::string(" ") + attribute.name() + "=\"" + attribute.value() + "\"";
            }
            out += ">";
            flatten(child, out);
            out += std::string("</") + child.name() + ">";
            break;
        case pugi::node_pcdata:
            out += std::string("T(") + child.value() + ")";
            break;
        case pugi::node_cdata:
            out += std::string("C(") + child.value() + ")";
            break;
        case pugi::node_comment:
            out += std::string("M(") + child.value() + ")";
            break;
        default:
            break;
        }
    }
}

// pugixml's reading closest to this parser's: texts trimmed, whitespace-only texts dropped,
// attribute values and line ends as written.
constexpr unsigned pugixml_options =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments | pugi::parse_trim_pcdata;

void expect_same_reading(const std::wstring& document) {
    const auto label = testing::PrintToString(document);
    XmlResults results;
    const XmlNode ours = XmlNode::parseText(document.c_str(), nullptr, &results);
    ASSERT_EQ(results.error, XmlError::none) << label;
    pugi::xml_document theirs;
    const pugi::xml_parse_result parsed =
        theirs.load_buffer(document.data(), document.size() * sizeof(wchar_t), pugixml_options, pugi::encoding_utf16_le);
    ASSERT_TRUE(parsed) << label << ": " << parsed.description();
    std::string ours_flat;
    std::string theirs_flat;
    flatten(ours, ours_flat);
    flatten(theirs, theirs_flat);
    EXPECT_EQ(ours_flat, theirs_flat) << label;
}

TEST(XmlDifferential, HandwrittenDocumentsReadAsPugixmlReadsThem) {
    for (const std::wstring& document : zel::xml::test::handwritten_documents()) {
        expect_same_reading(document);
    }
}

TEST(XmlDifferential, GeneratedDocumentsReadAsPugixmlReadsThem) {
    for (const std::wstring& document : zel::xml::test::generated_documents(1234, 300)) {
        expect_same_reading(document);
    }
}

} // namespace
