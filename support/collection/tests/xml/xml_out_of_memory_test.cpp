// xml_out_of_memory_test.cpp: the XML model gives code 15, never an exception, for a document
// above its size cap and for a parse that runs out of memory at any allocation.
#include "framework/core/tests/temp_test_file.h"
#include "support/collection/tests/xml/failing_allocation.h"
#include "support/collection/tests/xml/xml_tree_description.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zel::test_support::allocation_failure;
using zel::test_support::temp_test_file;
using zel::xml::test::describe;

constexpr wchar_t document[] =
    L"<?xml version=\"1.0\"?>\r\n<Products>\r\n\t<Product id=\"ostrel-av\" version=\"1.2\">A &amp; B"
    L"<![CDATA[raw]]><!-- note --><Item/></Product>\r\n\t<Product id=\"velmora\"/>\r\n</Products>\r\n";
constexpr char document_tree[] =
    "Products{Product[id=ostrel-av version=1.2]{\"A & B\" <![CDATA[|raw|]]> <!--| note |--> Item} Product[id=velmora]}";

// What a parse gave, taken while a failure may be armed and checked after it is disarmed.
struct outcome {
    XmlResults results;
    XmlNode node;
    bool failed_allocation = false;
};

void expect_clean_failure(const outcome& o, long allowed) {
    EXPECT_TRUE(o.node.isEmpty()) << "allocation " << allowed;
    EXPECT_EQ(o.results.error, XmlError::character_conversion) << "allocation " << allowed;
    EXPECT_EQ(o.results.line, 0) << "allocation " << allowed;
    EXPECT_EQ(o.results.column, 0) << "allocation " << allowed;
}

// Runs the parse once with each of its allocations failing in turn, then once with room for all.
template <class Parse>
void fail_every_allocation(Parse parse) {
    const int32_t nodes_before = XmlNode::liveNodes();
    long allowed = 0;
    for (;; ++allowed) {
        outcome o;
        {
            const allocation_failure fail(allowed);
            o.results = XmlResults{XmlError::unexpected_token, 5, 5};
            o.node = parse(o.results);
            o.failed_allocation = fail.triggered();
        }
        if (!o.failed_allocation) {
            EXPECT_EQ(o.results.error, XmlError::none);
            EXPECT_EQ(describe(o.node), document_tree);
            break;
        }
        expect_clean_failure(o, allowed);
        ASSERT_LT(allowed, 100000) << "the parse never finished";
    }
    EXPECT_GT(allowed, 10) << "the parse should allocate a good many times";
    EXPECT_EQ(XmlNode::liveNodes(), nodes_before) << "a failed parse left nodes behind";
}

TEST(XmlOutOfMemory, EveryFailedAllocationOfParseTextGivesCode15) {
    fail_every_allocation([](XmlResults& results) { return XmlNode::parseText(document, L"Products", &results); });
}

TEST(XmlOutOfMemory, EveryFailedAllocationOfParseFileGivesCode15) {
    const temp_test_file file(L"collection_out_of_memory.xml");
    const std::wstring text(document);
    ASSERT_TRUE(file.write(std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t))));
    const std::wstring path = file.path();
    fail_every_allocation([&path](XmlResults& results) { return XmlNode::parseFile(path.c_str(), &results); });
}

TEST(XmlOutOfMemory, DocumentsAboveTheCapAreRefusedWithCode15) {
    // Exactly at the cap: parsed.
    std::wstring text = L"<a/>";
    text.resize(XmlNode::max_document_characters, L' ');
    XmlResults results{XmlError::unexpected_token, 5, 5};
    EXPECT_EQ(describe(XmlNode::parseText(text.c_str(), nullptr, &results)), "a");
    EXPECT_EQ(results.error, XmlError::none);

    text.push_back(L' ');
    results = XmlResults{XmlError::none, 5, 5};
    EXPECT_TRUE(XmlNode::parseText(text.c_str(), nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::character_conversion);
    EXPECT_EQ(results.line, 0);
    EXPECT_EQ(results.column, 0);

    // A file above the cap's UTF-16 size is refused before it is read; one of that size is parsed.
    const temp_test_file file(L"collection_above_the_cap.xml");
    std::wstring file_text = L"\xFEFF<Products/>";
    file_text.resize(XmlNode::max_document_characters, L' ');
    std::string bytes(reinterpret_cast<const char*>(file_text.data()), file_text.size() * sizeof(wchar_t));
    ASSERT_TRUE(file.write(bytes + ' '));
    results = XmlResults{XmlError::none, 5, 5};
    EXPECT_TRUE(XmlNode::parseFile(file.path().c_str(), &results).isEmpty());
    EXPECT_EQ(results.error, XmlError::character_conversion);
    ASSERT_TRUE(file.write(bytes));
    EXPECT_EQ(describe(XmlNode::parseFile(file.path().c_str(), &results)), "Products");
    EXPECT_EQ(results.error, XmlError::none);
}

} // namespace
