// xml_writer_test.cpp: the text form of nodes: formatting, the two-pass count, entities, and
// that written documents parse back to the same tree.
#include "support/collection/tests/xml/xml_test_corpus.h"
#include "support/collection/tests/xml/xml_tree_description.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::xml::test::describe;

// A parse error is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The test therefore goes on with whatever node came back.
XmlNode parsed(const wchar_t* text) {
    XmlResults results;
    XmlNode node = XmlNode::parseText(text, nullptr, &results);
    EXPECT_EQ(results.error, XmlError::none) << testing::PrintToString(std::wstring(text));
    return node;
}

struct write_case {
    const char* label;
    const wchar_t* document;
    const wchar_t* formatted; // level 0
    const wchar_t* unformatted;
};

// The rows pin down the layout: formatted, each item takes its own line, one tab deeper than its
// parent element, and values come out in double quotes whatever the input used. The document node
// differs: its text and clear section are indented by one tab, while its child element stays at
// the node's own level.
const write_case write_cases[] = {
    {"content in document order", L"<a x=\"1\"><b/>text<!-- c --><c y>t2</c></a>",
     L"<a x=\"1\">\n\t<b/>\n\ttext\n\t<!-- c -->\n\t<c y>\n\t\tt2\n\t</c>\n</a>\n",
     L"<a x=\"1\"><b/>text<!-- c --><c y>t2</c></a>"},
    {"empty element and empty value", L"<a x='' y/>", L"<a x=\"\" y/>\n", L"<a x=\"\" y/>"},
    {"declaration children stay at its level", L"<?xml version='1.0'?><r><s/></r>",
     L"<?xml version=\"1.0\"?>\n<r>\n\t<s/>\n</r>\n", L"<?xml version=\"1.0\"?><r><s/></r>"},
    {"entities in values and texts", L"<a v='&lt;&amp;&quot;&apos;&gt;'>&lt;x&gt; &amp; 'y'</a>",
     L"<a v=\"&lt;&amp;&quot;&apos;&gt;\">\n\t&lt;x&gt; &amp; &apos;y&apos;\n</a>\n",
     L"<a v=\"&lt;&amp;&quot;&apos;&gt;\">&lt;x&gt; &amp; &apos;y&apos;</a>"},
    {"document node with a text and a clear section", L"lead<!--c--><a/>", L"\tlead\n\t<!--c-->\n<a/>\n",
     L"lead<!--c--><a/>"},
    {"CDATA kept raw", L"<a><![CDATA[<&>]]></a>", L"<a>\n\t<![CDATA[<&>]]>\n</a>\n", L"<a><![CDATA[<&>]]></a>"},
};

TEST(XmlWriteString, FormattedAndUnformattedTexts) {
    for (const write_case& row : write_cases) {
        const XmlNode node = parsed(row.document);
        EXPECT_EQ(node.toString(0), row.formatted) << row.label;
        // Level -1 asks for the text without added line breaks or tabs.
        EXPECT_EQ(node.toString(-1), row.unformatted) << row.label;
    }
}

TEST(XmlWriteString, DeeperLevelsIndentEveryLine) {
    const XmlNode node = parsed(L"<a><b>t</b></a>");
    // The level is the indent of the outermost element: at 2, <a> gets two tabs, <b> three and the
    // text inside it four.
    EXPECT_EQ(node.toString(2), L"\t\t<a>\n\t\t\t<b>\n\t\t\t\tt\n\t\t\t</b>\n\t\t</a>\n");
}

TEST(XmlWriteString, CountingPassMatchesTheWritingPass) {
    const XmlNode node = parsed(L"<a x='1'><b>t&amp;</b><!--c--></a>");
    for (const int level : {-1, 0, 3}) {
        // With a null buffer, writeString only returns the number of characters, without the
        // terminating NUL.
        const size_t count = XmlNode::writeString(node, nullptr, level);
        // Two more slots than the count: the first must receive the NUL, and the second must keep
        // its '#', which shows that nothing was written past the terminator.
        std::vector<wchar_t> buffer(count + 2, L'#');
        EXPECT_EQ(XmlNode::writeString(node, buffer.data(), level), count);
        EXPECT_EQ(buffer[count], L'\0');
        EXPECT_EQ(buffer[count + 1], L'#');
        EXPECT_EQ(std::wstring(buffer.data()), node.toString(level));
    }
    // An empty node has no text at all, so its count is 0.
    EXPECT_EQ(XmlNode::writeString(XmlNode(), nullptr, 0), 0u);
}

TEST(XmlWriteString, BuiltNodesWriteAsGiven) {
    XmlNode root = XmlNode::createElement(L"Root");
    XmlNode child = root.addChild(L"Child", false);
    // Line ends and tabs in a value must be written as numeric references, or a parser that
    // normalizes attribute values would turn them into spaces.
    child.addAttribute(L"A", L"line1\r\nline2\ttab");
    // A null value gives the bare name B, and the attribute with an empty name below leaves no
    // trace in the output.
    child.addAttribute(L"B", nullptr);
    child.addAttribute(L"", L"dropped");
    // Neither the control character nor the lone surrogate is allowed in XML, so each comes out as
    // U+FFFD.
    child.addChild(L"Leaf", false).addAttribute(L"C", L"\x01\xD800");
    EXPECT_EQ(root.toString(0), L"<Root>\n\t<Child A=\"line1&#13;&#10;line2&#9;tab\" B>\n\t\t<Leaf C=\"\uFFFD\uFFFD\"/>\n"
                                L"\t</Child>\n</Root>\n");
    // The references turn back into CR, LF and tab, but the two replaced characters stay U+FFFD,
    // shown here as the UTF-8 bytes EF BF BD.
    EXPECT_EQ(describe(XmlNode::parseText(root.toString(0).c_str(), nullptr, nullptr)),
              "Root{Child[A=line1\r\nline2\ttab B]{Leaf[C=\xEF\xBF\xBD\xEF\xBF\xBD]}}");
}

// A written document parses back to the same tree, formatted or not.
TEST(XmlWriteString, WrittenDocumentsParseBackToTheSameTree) {
    // A copy, because the handwritten list is shared and const.
    std::vector<std::wstring> documents = zel::xml::test::handwritten_documents();
    // The reference is not const so that the strings can be moved out of the temporary vector,
    // which the loop keeps alive until it ends.
    for (std::wstring& generated : zel::xml::test::generated_documents(20240611, 150)) {
        documents.push_back(std::move(generated));
    }
    for (const std::wstring& document : documents) {
        const XmlNode node = parsed(document.c_str());
        // Level 0 puts line breaks and tabs around every text, so the trees agree only if parsing
        // trims them again.
        for (const int level : {-1, 0}) {
            XmlResults results;
            const XmlNode again = XmlNode::parseText(node.toString(level).c_str(), nullptr, &results);
            EXPECT_EQ(results.error, XmlError::none) << testing::PrintToString(document);
            EXPECT_EQ(describe(again), describe(node)) << testing::PrintToString(document);
        }
    }
}

} // namespace
