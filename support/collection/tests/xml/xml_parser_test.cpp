// xml_parser_test.cpp: what XmlNode::parseText makes of documents: the tree, the outcome code,
// and where a problem is reported.
#include "support/collection/tests/xml/xml_tree_description.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

namespace {

using zel::xml::test::describe;

// Runs parseText over a table of small documents and compares the tree, the code and the place
// with the expected ones, then checks null text, null results, the untouched place and node
// lifetimes one by one. The function describe turns a tree into one line, so a row can state its
// whole result as a string. A tree comes back on success and with the unmatched-end-tag warning;
// the rows with other codes expect the empty node. The last test reads the message texts of some
// codes.
struct parse_case {
    const char* label;
    const wchar_t* text;
    // Null returns what was parsed; a name makes parseText look for that element, ignoring case,
    // in the result itself and below it, and return it as the tree.
    const wchar_t* top_tag;
    XmlError error;
    // The place lies just behind what the parser has read: <a></b> is 7 characters long, so its
    // error is at column 8. Only LF starts a new line. The rows for first_tag_not_found expect 0
    // and 0 although they carry an error.
    int32_t line; // for codes other than none
    int32_t column;
    // The name comes first, with ? in front of a declaration, then attributes in brackets and
    // contents in braces. Texts are quoted, and clear sections show their opening, raw content and
    // end separated by bars. The name #doc stands for the document node, returned when the text
    // doesn't come down to one top element.
    const char* tree;
};

// In <a><b><c></a>x<d/> the end tag names a, two levels above the open c, so c, b and a are
// closed, the warning is placed at column 14, and parsing goes on with x and d. If the name
// matches nothing open, as in <a></b>, the parse fails without a tree. Text still pending when the
// input ends is dropped, like the u in <a>t<b>u.
const parse_case parse_cases[] = {
    // End tags that name an outer element close everything up to it.
    {"end tag of the parent closes the child", L"<a><b></a>", nullptr, XmlError::unmatched_end_tag_warning, 1, 11,
     "a{b}"},
    {"end tag names nothing open", L"<a></b>", nullptr, XmlError::unmatched_end_tag, 1, 8, "(empty)"},
    {"pending end tag closes several", L"<a><b><c></a>x<d/>", nullptr, XmlError::unmatched_end_tag_warning, 1, 14,
     "#doc{a{b{c}} \"x\" d}"},
    {"a name is no prefix match", L"<ab></a>", nullptr, XmlError::unmatched_end_tag, 1, 9, "(empty)"},
    {"an end tag longer than the name", L"<a></ab>", nullptr, XmlError::unmatched_end_tag, 1, 9, "(empty)"},
    {"end tags ignore case and blanks", L"<a></A >", nullptr, XmlError::none, 0, 0, "a"},
    {"open at the end of the text", L"<a>", nullptr, XmlError::unmatched_end_tag_warning, 1, 4, "a"},
    {"open with content at the end", L"<a>t<b>u", nullptr, XmlError::unmatched_end_tag_warning, 1, 9, "a{\"t\" b}"},
    // Attributes.
    {"attributes with and without values", L"<a x=1 y z=\"2\"/>", nullptr, XmlError::none, 0, 0, "a[x=1 y z=2]"},
    {"attribute quotes and entities", L"<a x='&lt;\"&gt;' y=\"it&apos;s\" z=''/>", nullptr, XmlError::none, 0, 0,
     "a[x=<\"> y=it's z=]"},
    {"blanks around the equals sign", L"<a x = 'v'\n\ty\t=\"w\"></a>", nullptr, XmlError::none, 0, 0, "a[x=v y=w]"},
    // Texts.
    {"text trimmed, inner blanks kept", L"<a>  hello &amp;  bye  </a>", nullptr, XmlError::none, 0, 0,
     "a{\"hello &  bye\"}"},
    {"texts between children", L"<a>one<b/>two<c></c> three </a>", nullptr, XmlError::none, 0, 0,
     "a{\"one\" b \"two\" c \"three\"}"},
    {"text before the first tag kept, after the last dropped", L"  lead <a/> tail ", nullptr, XmlError::none, 0, 0,
     "#doc{\"lead\" a}"},
    {"unknown entity", L"<a>&nbsp;</a>", nullptr, XmlError::unknown_character_entity, 1, 12, "(empty)"},
    {"unknown entity in an attribute", L"<a x='&bad;'/>", nullptr, XmlError::unknown_character_entity, 1, 13,
     "(empty)"},
    {"markup characters in text", L"<a>x > y = z /> w</a>", nullptr, XmlError::none, 0, 0, "a{\"x > y = z /> w\"}"},
    // Clear sections.
    {"comment kept raw", L"<a><!-- c &x; --></a>", nullptr, XmlError::none, 0, 0, "a{<!--| c &x; |-->}"},
    {"empty comment", L"<a><!----></a>", nullptr, XmlError::none, 0, 0, "a{<!--||-->}"},
    {"CDATA", L"<a>t<![CDATA[<b> & ]]>u</a>", nullptr, XmlError::none, 0, 0, "a{\"t\" <![CDATA[|<b> & |]]> \"u\"}"},
    {"pre opens ignoring case, closes exactly", L"<a><pre>x</PRE></a>", nullptr, XmlError::none, 0, 0,
     "a{<PRE>|x|</PRE>}"},
    {"pre with a lower-case end", L"<a><pre>x</pre></a>", nullptr, XmlError::unmatched_clear_tag_end, 1, 9,
     "(empty)"},
    {"script section", L"<a><SCRIPT>if (a<b) x;</Script></a>", nullptr, XmlError::none, 0, 0,
     "a{<Script>|if (a<b) x;|</Script>}"},
    {"DOCTYPE with and without an internal subset", L"<!DOCTYPE a [ <!ENTITY x \"y\"> ]><!DOCTYPE b><a/>", nullptr,
     XmlError::none, 0, 0, "#doc{<!DOCTYPE| a [ <!ENTITY x \"y\"> |]> <!DOCTYPE| b|> a}"},
    {"unclosed comment", L"<a><!-- x</a>", nullptr, XmlError::unmatched_clear_tag_end, 1, 8, "(empty)"},
    // Declarations hold everything after them.
    {"declaration holds the root", L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><x/></root>", nullptr,
     XmlError::none, 0, 0, "?xml[version=1.0 encoding=utf-8]{root{x}}"},
    {"declaration with an unquoted value", L"<?xml a=b?><r/>", nullptr, XmlError::none, 0, 0, "?xml[a=b]{r}"},
    {"top tag found inside the declaration", L"<?xml version=\"1.0\"?>\r\n<root><x/></root>", L"root",
     XmlError::none, 0, 0, "root{x}"},
    {"top tag ignores case", L"<?xml version=\"1.0\"?><root/>", L"ROOT", XmlError::none, 0, 0, "root"},
    {"top tag is the result itself", L"<Products><p/></Products>", L"products", XmlError::none, 0, 0,
     "Products{p}"},
    {"top tag among the children", L"<a><b/><c><d/></c></a>", L"c", XmlError::none, 0, 0, "c{d}"},
    {"top tag not found", L"<a><b/></a>", L"c", XmlError::first_tag_not_found, 0, 0, "(empty)"},
    {"top tag not found after a warning", L"<a><b/>", L"c", XmlError::first_tag_not_found, 0, 0, "(empty)"},
    // Other errors, with their places.
    {"start tag without a name", L"<a><>", nullptr, XmlError::missing_start_tag_name, 1, 6, "(empty)"},
    {"end tag without a name", L"<a></>", nullptr, XmlError::missing_end_tag_name, 1, 7, "(empty)"},
    {"end tag with an attribute", L"<a></a b>", nullptr, XmlError::missing_end_tag_name, 1, 9, "(empty)"},
    {"value missing", L"<a x=>", nullptr, XmlError::unexpected_token, 1, 7, "(empty)"},
    {"quoted attribute name", L"<a 'x'>", nullptr, XmlError::unexpected_token, 1, 7, "(empty)"},
    {"line and column count LF only", L"<r>\n\t<a>\r\n</b>", nullptr, XmlError::unmatched_end_tag, 3, 5, "(empty)"},
    {"empty text", L"", nullptr, XmlError::none, 0, 0, "#doc"},
};

TEST(XmlParseText, CasesGiveTheirTreeOutcomeAndPlace) {
    for (const parse_case& row : parse_cases) {
        // Starts at zero because a successful parse doesn't write line and column: the rows
        // without an error expect 0 and 0 and see these values.
        XmlResults results{XmlError::none, 0, 0};
        const XmlNode node = XmlNode::parseText(row.text, row.top_tag, &results);
        EXPECT_EQ(describe(node), row.tree) << row.label;
        EXPECT_EQ(results.error, row.error) << row.label;
        EXPECT_EQ(results.line, row.line) << row.label;
        EXPECT_EQ(results.column, row.column) << row.label;
    }
}

TEST(XmlParseText, NullTextReportsNoElements) {
    // The place is preset to 7 so that the zeros below show that null text resets it.
    XmlResults results{XmlError::none, 7, 7};
    EXPECT_TRUE(XmlNode::parseText(nullptr, nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::no_elements);
    EXPECT_EQ(results.line, 0);
    EXPECT_EQ(results.column, 0);
}

TEST(XmlParseText, SuccessLeavesTheCallersPlaceAlone) {
    XmlResults results{XmlError::unexpected_token, 7, 9};
    EXPECT_FALSE(XmlNode::parseText(L"<a/>", nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::none);
    // Only the code was overwritten, so a caller has to look at the code before using line and
    // column, which may be left from an earlier parse.
    EXPECT_EQ(results.line, 7);
    EXPECT_EQ(results.column, 9);
    // The results pointer may be null when the caller needs no code.
    EXPECT_FALSE(XmlNode::parseText(L"<a/>", nullptr, nullptr).isEmpty());
}

TEST(XmlParseText, ResultOutlivesTheDocumentNode) {
    const int32_t before = XmlNode::liveNodes();
    {
        const XmlNode root = XmlNode::parseText(L"<?xml version='1.0'?><root><a/><b/></root>", L"root", nullptr);
        // The declaration went with the document node; root and its children remain.
        EXPECT_EQ(XmlNode::liveNodes(), before + 3);
        // The parent's reference went with the declaration that held root, so this handle is the
        // sole holder.
        EXPECT_EQ(root.referenceCount(), 1);
        EXPECT_EQ(describe(root), "root{a b}");
    }
    EXPECT_EQ(XmlNode::liveNodes(), before);
}

TEST(XmlErrorText, EveryCodeHasItsText) {
    EXPECT_STREQ(XmlNode::errorText(0), L"No error");
    EXPECT_STREQ(XmlNode::errorText(XmlError::unmatched_end_tag_warning), L"Warning: Unmatched end tag");
    EXPECT_STREQ(XmlNode::errorText(XmlError::first_tag_not_found), L"Error: First Tag not found");
    EXPECT_STREQ(XmlNode::errorText(XmlError::cannot_open_for_writing), L"Error: unable to open file for writing");
    EXPECT_STREQ(XmlNode::errorText(XmlError::base64_buffer_too_small),
                 L"Error: Base64 decode output buffer is too small");
    // Numbers that belong to no code, negative ones included, must still give a text, so a caller
    // can print the result without checking the number.
    EXPECT_STREQ(XmlNode::errorText(22), L"Unknown");
    EXPECT_STREQ(XmlNode::errorText(-1), L"Unknown");
}

} // namespace
