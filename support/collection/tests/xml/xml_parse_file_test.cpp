// xml_parse_file_test.cpp: XmlNode::parseFile reads UTF-16 and UTF-8 files, with or without a
// byte-order mark, and looks for the "Products" element.
#include "framework/core/tests/temp_test_file.h"
#include "support/collection/tests/xml/xml_tree_description.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zel::test_support::temp_test_file;
using zel::xml::test::describe;

// Writes byte strings to a temporary file and checks the tree, code and place parseFile gives for
// them. One small document is stored as UTF-16 and UTF-8, with and without a mark, and must give
// the same description each time. The other tests take one file through the problem cases, a
// missing file first, and check that a byte that is not UTF-8 doesn't stop the parse. The UTF-16
// bytes are the characters' memory as it stands, without a terminating NUL.
std::string utf16_bytes(std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The letters outside ASCII tell the encodings apart: U+00C9 is the bytes C9 00 in UTF-16 and C3
// 89 in UTF-8.
constexpr std::wstring_view products =
    L"<?xml version=\"1.0\"?>\r\n<Products>\r\n\t<Product id=\"ostrel-av\" version=\"1.2\">\u00c9t\u00e9</Product>\r\n"
    L"</Products>\r\n";

struct file_case {
    const char* label;
    std::string bytes;
};

TEST(XmlParseFile, ReadsEveryEncodingItKnows) {
    const file_case cases[] = {
        {"UTF-16 with FF FE", "\xFF\xFE" + utf16_bytes(products)},
        {"UTF-16 without a mark", utf16_bytes(products)},
        {"UTF-8 with EF BB BF",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Products>\r\n\t<Product id=\"ostrel-av\" version=\"1.2\">\xC3\x89t\xC3\xA9"
         "</Product>\r\n</Products>\r\n"},
        {"UTF-8 without a mark",
         "<?xml version=\"1.0\"?>\r\n<Products>\r\n\t<Product id=\"ostrel-av\" version=\"1.2\">\xC3\x89t\xC3\xA9"
         "</Product>\r\n</Products>\r\n"},
    };
    const temp_test_file file(L"collection_parse_file.xml");
    for (const file_case& row : cases) {
        ASSERT_TRUE(file.write(row.bytes));
        // Preset to wrong values, so the zeros below prove that parseFile resets the place on
        // success, which parseText does not.
        XmlResults results{XmlError::unexpected_token, 5, 5};
        const XmlNode node = XmlNode::parseFile(file.path().c_str(), &results);
        EXPECT_EQ(results.error, XmlError::none) << row.label;
        EXPECT_EQ(results.line, 0) << row.label;
        EXPECT_EQ(results.column, 0) << row.label;
        EXPECT_EQ(describe(node), "Products{Product[id=ostrel-av version=1.2]{\"\xC3\x89t\xC3\xA9\"}}") << row.label;
    }
}

TEST(XmlParseFile, ReportsFileProblems) {
    const temp_test_file file(L"collection_parse_file_problems.xml");
    XmlResults results;
    // Nothing has been written yet, so this check must come before the first write.
    EXPECT_TRUE(XmlNode::parseFile(file.path().c_str(), &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::file_not_found);

    ASSERT_TRUE(file.write(""));
    EXPECT_TRUE(XmlNode::parseFile(file.path().c_str(), &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::no_xml_data);

    ASSERT_TRUE(file.write("<Other/>"));
    EXPECT_TRUE(XmlNode::parseFile(file.path().c_str(), &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::first_tag_not_found);

    ASSERT_TRUE(file.write("<Products>\n<a>&bad;</a></Products>"));
    EXPECT_TRUE(XmlNode::parseFile(file.path().c_str(), &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::unknown_character_entity);
    EXPECT_EQ(results.line, 2);
    EXPECT_EQ(results.column, 11);
}

TEST(XmlParseFile, InvalidUtf8BecomesReplacementCharacters) {
    const temp_test_file file(L"collection_parse_file_invalid.xml");
    // The literal is split because the b would otherwise be read as another hexadecimal digit of
    // the escape.
    ASSERT_TRUE(file.write("<Products name='a\xFF" "b'/>"));
    XmlResults results;
    const XmlNode node = XmlNode::parseFile(file.path().c_str(), &results);
    EXPECT_EQ(results.error, XmlError::none);
    EXPECT_EQ(describe(node), "Products[name=a\xEF\xBF\xBD" "b]");
}

} // namespace
