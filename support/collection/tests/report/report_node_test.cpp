// report_node_test.cpp: report tree nodes: defaults, titles, lookups, clearing, reading a tree
// back from XML and cloning through XML.
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/tests/xml/xml_tree_description.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zel::xml::test::describe;

// The XML form of a node's attributes and children, as a compact text.
std::string written(const cNode& node) {
    // The node adds its element below this one, so the descriptions in these tests begin with
    // "Root{".
    XmlNode root = XmlNode::createElement(L"Root");
    EXPECT_TRUE(node.writeElement(root));
    return describe(root);
}

TEST(ReportNode, NewNodesHaveNothingButStatusMinusOne) {
    const cNode node;
    const cFolder folder;
    const cLeaf leaf;
    EXPECT_EQ(node.kind(), 1);
    EXPECT_EQ(folder.kind(), 2);
    EXPECT_EQ(leaf.kind(), 3);
    // The casts give the three objects one common type, which the braced list needs for its
    // element type to be deduced.
    for (const cNode* each : {static_cast<const cNode*>(&node), static_cast<const cNode*>(&folder),
                              static_cast<const cNode*>(&leaf)}) {
        // An unset title is null and not an empty text, so callers have to check it before use.
        EXPECT_EQ(each->shortDesc(), nullptr);
        EXPECT_EQ(each->fullDesc(), nullptr);
        EXPECT_EQ(each->status(), -1);
        EXPECT_EQ(each->childCount(), 0u);
    }
    EXPECT_FALSE(leaf.hasValue());
    EXPECT_EQ(leaf.valueSize(), 0u);
    EXPECT_EQ(leaf.valueType(), 0);
}

TEST(ReportNode, DuplicateWideStringCopiesOrRefuses) {
    crt_wide_string text;
    EXPECT_EQ(duplicate_wide_string(text, L"abc"), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), L"abc");
    // The address is kept to show that a refused copy leaves the old text itself in place, not an
    // equal new one.
    const wchar_t* kept = text.get();
    EXPECT_EQ(duplicate_wide_string(text, nullptr), E_INVALIDARG);
    EXPECT_EQ(text.get(), kept);

    cNode node;
    EXPECT_EQ(node.setShortDesc(L"title"), S_OK);
    // The refusal reaches the caller through the setter, and the title set before survives it.
    EXPECT_EQ(node.setShortDesc(nullptr), E_INVALIDARG);
    EXPECT_STREQ(node.shortDesc(), L"title");
}

TEST(ReportNode, WritesTitlesStatusAndChildren) {
    cNode root;
    root.setShortDesc(L"a&b<c>\"d'e");
    root.setFullDesc(L"full");
    // The tree takes ownership and hands back a plain pointer of the child's own type, which is
    // good as long as the child stays in the tree.
    cFolder* folder = root.appendChild(std::make_unique<cFolder>());
    // A status of 0 is left out of the XML, so the FolderNode expected below has no STATUS. A
    // missing one reads as 0, so nothing is lost.
    folder->setStatus(0);
    cLeaf* leaf = folder->appendChild(std::make_unique<cLeaf>());
    leaf->setShortDesc(L"keyboard layout"); // a leaf without value keeps its title
    leaf->setStatus(5);
    // The special characters appear as they are because describe() shows attribute values, not the
    // escaped XML text.
    EXPECT_EQ(written(root),
              "Root{GeneralNode[SHORTDESC=a&b<c>\"d'e FULLDESC=full STATUS=-1]{FolderNode{LeafNode[SHORTDESC=keyboard "
              "layout STATUS=5]}}}");
    EXPECT_EQ(written(cNode()), "Root{GeneralNode[STATUS=-1]}");
    // A default-made XmlNode has no element to write into, and both writers report that with
    // false.
    XmlNode empty;
    EXPECT_FALSE(root.writeElement(empty));
    EXPECT_FALSE(root.writeAttributes(empty));
}

TEST(ReportNode, FindBySubstringSearchesDepthFirst) {
    cNode root;
    root.setShortDesc(L"Computer PC1");
    cFolder* first = root.appendChild(std::make_unique<cFolder>());
    first->setShortDesc(L"Processes");
    cLeaf* nested = first->appendChild(std::make_unique<cLeaf>());
    nested->setShortDesc(L"zelsp.sys driver");
    // Stands between the two titled children, so the search for "service" has to pass a node
    // without a title and go on.
    cNode* untitled = root.appendChild(std::make_unique<cNode>());
    cLeaf* later = root.appendChild(std::make_unique<cLeaf>());
    later->setShortDesc(L"zelsp service");

    EXPECT_EQ(root.findBySubstring(L"PC1"), &root);
    // Both the nested leaf and the later one contain "zelsp". The nested one wins because the
    // first child's whole subtree is searched before the next child.
    EXPECT_EQ(root.findBySubstring(L"zelsp"), nested);
    EXPECT_EQ(root.findBySubstring(L"service"), later);
    EXPECT_EQ(root.findBySubstring(L"ZELSP"), nullptr); // exact case
    EXPECT_EQ(root.findBySubstring(L"absent"), nullptr);
    EXPECT_EQ(root.findBySubstring(nullptr), nullptr);
    // An empty text is part of any title, but this node has no title to search, so nothing is
    // found.
    EXPECT_EQ(untitled->findBySubstring(L""), nullptr);
}

TEST(ReportNode, ClearForgetsTextsAndChildrenButALeafOnlyItsValue) {
    cFolder folder;
    folder.setShortDesc(L"f");
    folder.setFullDesc(L"g");
    folder.appendChild(std::make_unique<cNode>());
    folder.clear();
    EXPECT_EQ(folder.shortDesc(), nullptr);
    EXPECT_EQ(folder.fullDesc(), nullptr);
    EXPECT_EQ(folder.childCount(), 0u);

    cLeaf leaf;
    leaf.setShortDesc(L"l");
    leaf.setInt32(4);
    // For a leaf, clear() drops the value and leaves the title, so the leaf can be filled again
    // under the same name.
    leaf.clear();
    EXPECT_FALSE(leaf.hasValue());
    EXPECT_STREQ(leaf.shortDesc(), L"l");
}

TEST(ReportNode, ReadsATreeBackFromXml) {
    const XmlNode root = XmlNode::parseText(
        L"<Root><generalnode SHORTDESC='PC1' fulldesc='all' STATUS='-1'>"
        L"<FolderNode shortdesc='Net'><LeafNode SHORTDESC='IP' DATA='1.2.3.4' VALUETYPE='2' VALUESIZE='99'/>"
        L"<Other SHORTDESC='skipped'/></FolderNode><LEAFNODE STATUS='7'/></generalnode></Root>",
        L"Root", nullptr);
    cNode tree;
    ASSERT_TRUE(tree.readXml(root.child(0)));
    EXPECT_STREQ(tree.shortDesc(), L"PC1");
    EXPECT_STREQ(tree.fullDesc(), L"all");
    EXPECT_EQ(tree.status(), -1);
    ASSERT_EQ(tree.childCount(), 2u);
    const cNode* folder = tree.child(0);
    EXPECT_EQ(folder->kind(), 2);
    EXPECT_EQ(folder->status(), 0); // no STATUS attribute reads as 0
    ASSERT_EQ(folder->childCount(), 1u);
    const auto* leaf = static_cast<const cLeaf*>(folder->child(0));
    EXPECT_EQ(leaf->kind(), 3);
    EXPECT_EQ(leaf->valueType(), 2);
    EXPECT_EQ(leaf->valueSize(), 16u); // recomputed from the text
    EXPECT_EQ(tree.child(1)->kind(), 3);
    EXPECT_EQ(tree.child(1)->status(), 7);
    // An empty node cannot be read, and the caller learns it from the result.
    EXPECT_FALSE(tree.readXml(XmlNode()));
}

TEST(ReportNode, WrittenTreesReadBackUnchanged) {
    cNode root;
    root.setShortDesc(L"Root & <co> \"q\" 'a'");
    root.setStatus(3);
    cFolder* folder = root.appendChild(std::make_unique<cFolder>());
    folder->setShortDesc(L"F");
    // A line end inside an attribute, like the quotes and brackets in the root's title, comes back
    // intact only if it is escaped when the text is made.
    folder->setFullDesc(L"line1\r\nline2");
    folder->appendChild(std::make_unique<cLeaf>())->setInt64(-1234567890123LL);
    folder->appendChild(std::make_unique<cLeaf>())->setShortDesc(L"no value");

    XmlNode first = XmlNode::createElement(L"Root");
    root.writeElement(first);
    // Goes through real XML text and not straight from node to node, so escaping and parsing are
    // both part of the check.
    const XmlNode reparsed = XmlNode::parseText(first.toString(0).c_str(), L"Root", nullptr);
    cNode copy;
    ASSERT_TRUE(copy.readXml(reparsed.child(0)));
    // Comparing the two descriptions covers titles, statuses, values and nesting at once.
    EXPECT_EQ(written(copy), written(root));
}

TEST(ReportNode, CloneCopiesTheSubtreeThroughXml) {
    cLeaf original;
    original.setShortDesc(L"leaf");
    original.setStatus(4);
    original.setText(L"value");
    // A leaf can have children too, and the clone has to bring them along.
    cFolder* folder = original.appendChild(std::make_unique<cFolder>());
    folder->setShortDesc(L"inner");
    folder->appendChild(std::make_unique<cLeaf>())->setWin32Code(5);

    const std::unique_ptr<cNode> copy = original.clone();
    ASSERT_NE(copy, nullptr);
    // The top of a clone is a plain node whatever the original was. The leaf's title, status and
    // children come over, but its text "value" does not, as the description at the end shows.
    // Nodes below the top keep their kinds and values.
    EXPECT_EQ(copy->kind(), 1);
    EXPECT_STREQ(copy->shortDesc(), L"leaf");
    EXPECT_EQ(copy->status(), 4);
    ASSERT_EQ(copy->childCount(), 1u);
    EXPECT_EQ(copy->child(0)->kind(), 2);
    EXPECT_EQ(written(*copy->child(0)), written(*folder));
    EXPECT_EQ(written(*copy), "Root{GeneralNode[SHORTDESC=leaf STATUS=4]{FolderNode[SHORTDESC=inner STATUS=-1]"
                              "{LeafNode[STATUS=-1 DATA=5 VALUETYPE=7 VALUESIZE=4]}}}");
}

} // namespace
