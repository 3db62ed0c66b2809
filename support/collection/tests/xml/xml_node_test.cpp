// xml_node_test.cpp: XmlNode handles: the empty node, building, lookups, lifetimes that follow
// the holders, and reference counts that stay exact while several threads copy and release
// handles of one tree.
#include "framework/core/tests/test_threads.h"
#include "support/collection/tests/xml/xml_tree_description.h"
#include "support/collection/xml/xml_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using zel::test_support::background_call;
using zel::test_support::test_event;
using zel::xml::test::describe;

// Checks the handle side of the tree: an XmlNode is a counted reference to a shared node, and a
// node lives as long as a handle or its parent holds it. The tests first fix what the empty node,
// the builders and findItems answer, then read referenceCount and liveNodes after copies, moves
// and releases. The last two do the same with four threads, held at a gate until the workers have
// been created, so that their work overlaps.
TEST(XmlNodeHandle, EmptyNodeIsAnElementWithoutAnything) {
    const XmlNode& empty = XmlNode::emptyNode();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.name(), L"");
    EXPECT_FALSE(empty.isDeclaration());
    EXPECT_EQ(empty.childCount(), 0);
    EXPECT_TRUE(empty.child(0).isEmpty());
    EXPECT_EQ(empty.attributeCount(), 0);
    EXPECT_EQ(empty.attribute(0), nullptr);
    EXPECT_EQ(empty.findAttribute(L"x"), nullptr);
    EXPECT_EQ(empty.contentCount(), 0);
    EXPECT_FALSE(empty.content(0).has_value());
    EXPECT_EQ(empty.referenceCount(), 0);
    EXPECT_TRUE(empty.findItems(nullptr).isEmpty());
    XmlNode copy = empty;
    EXPECT_TRUE(copy.addChild(L"a", false).isEmpty());
    EXPECT_EQ(copy.addAttribute(L"a", L"b"), nullptr);
    EXPECT_TRUE(XmlNode::createElement(nullptr).isEmpty());
}

TEST(XmlNodeHandle, BuildingAppendsInOrder) {
    XmlNode root = XmlNode::createElement(L"r");
    EXPECT_TRUE(root.addChild(nullptr, false).isEmpty());
    EXPECT_EQ(root.addAttribute(nullptr, L"v"), nullptr);
    // A null name is refused, but a null value is kept as an attribute without a value, which
    // describe shows as the bare k.
    XmlAttribute* attribute = root.addAttribute(L"k", nullptr);
    ASSERT_NE(attribute, nullptr);
    EXPECT_FALSE(attribute->value.has_value());
    // Both k and K stay: adding doesn't replace an attribute whose name differs only in case.
    root.addAttribute(L"K", L"second");
    XmlNode declaration = root.addChild(L"d", true);
    root.addChild(L"e", false);
    EXPECT_TRUE(declaration.isDeclaration());
    EXPECT_EQ(describe(root), "r[k K=second]{?d e}");
    EXPECT_EQ(root.findAttribute(L"k"), root.attribute(0));
    // Two children have the indices 0 and 1; one past the end and -1 both yield the empty node.
    EXPECT_EQ(root.child(2).isEmpty(), true);
    EXPECT_EQ(root.child(-1).isEmpty(), true);
}

TEST(XmlNodeHandle, FindItemsMatchesCategoryIgnoringCase) {
    const XmlNode script = XmlNode::parseText(
        L"<root><Items/><item category='info'/><ITEMS category><x/></ITEMS>"
        L"<items name='a' CATEGORY='logs' category='Info'><y/></items><items category='minidumps'/></root>",
        L"root", nullptr);
    // The element named item is passed over, and the match comes from the second category
    // attribute of the items element, so the search doesn't stop at the first one.
    EXPECT_EQ(describe(script.findItems(L"INFO")), "items[name=a CATEGORY=logs category=Info]{y}");
    EXPECT_EQ(describe(script.findItems(L"logs")), "items[name=a CATEGORY=logs category=Info]{y}");
    EXPECT_EQ(describe(script.findItems(L"minidumps")), "items[category=minidumps]");
    // A null category asks for an items element whose category attribute has no value; the Items
    // element before it lacks the attribute and is not taken.
    EXPECT_EQ(describe(script.findItems(nullptr)), "ITEMS[category]{x}");
    EXPECT_TRUE(script.findItems(L"other").isEmpty());
}

TEST(XmlNodeHandle, CopiesShareOneNode) {
    XmlNode a = XmlNode::createElement(L"a");
    XmlNode b = a;
    EXPECT_EQ(a.referenceCount(), 2);
    // A move passes the reference on, so the count stays at 2 and b is left empty.
    XmlNode c = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(a.referenceCount(), 2);
    // Both handles already share the node, so the reference taken and the one given up cancel out.
    c = a;
    EXPECT_EQ(a.referenceCount(), 2);
    XmlNode::release(c);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(a.referenceCount(), 1);
    a = XmlNode::emptyNode();
    EXPECT_TRUE(a.isEmpty());
}

// The parent holds each child; a child still held lives on as a tree of its own.
TEST(XmlNodeHandle, HeldChildOutlivesItsParent) {
    const int32_t before = XmlNode::liveNodes();
    XmlNode root = XmlNode::parseText(L"<r><a><a1/><a2/></a><b/></r>", nullptr, nullptr);
    XmlNode a = root.child(0);
    EXPECT_EQ(a.referenceCount(), 2);
    EXPECT_EQ(XmlNode::liveNodes(), before + 5);
    XmlNode::release(root);
    // Releasing root frees r and b, while a, still held here, keeps a1 and a2: 5 nodes less 2
    // leave 3.
    EXPECT_EQ(XmlNode::liveNodes(), before + 3);
    EXPECT_EQ(a.referenceCount(), 1);
    EXPECT_EQ(describe(a), "a{a1 a2}");
    EXPECT_EQ(a.toString(-1), L"<a><a1/><a2/></a>");
    XmlNode::release(a);
    EXPECT_EQ(XmlNode::liveNodes(), before);
}

constexpr int worker_count = 4;

// Script elements are held by tasks on pool threads: copies and releases of handles of one tree
// run at the same time, and every count ends exact.
TEST(XmlNodeHandle, ConcurrentCopiesKeepCountsExact) {
    const int32_t before = XmlNode::liveNodes();
    const XmlNode root = XmlNode::parseText(L"<r><a/><b/><c/><d/><e/><f/><g/><h/></r>", nullptr, nullptr);
    test_event gate;
    std::vector<std::unique_ptr<background_call>> workers;
    for (int worker = 0; worker < worker_count; ++worker) {
        // The closure refers to root and gate, so both must outlive the workers; being declared
        // first, they are destroyed last.
        workers.push_back(std::make_unique<background_call>([&root, &gate, worker] {
            gate.wait(10000);
            std::vector<XmlNode> held;
            for (int i = 0; i < 20000; ++i) {
                held.push_back(root.child((i + worker) % 8));
                held.push_back(root);
                // Two handles are added per pass, so the vector is emptied every 8 passes, and
                // 20000 passes end with it empty.
                if (held.size() >= 16) {
                    held.clear();
                }
            }
        }));
    }
    gate.set();
    for (const auto& worker : workers) {
        EXPECT_TRUE(worker->finished_within(60000));
    }
    workers.clear();
    EXPECT_EQ(root.referenceCount(), 1);
    for (int32_t i = 0; i < root.childCount(); ++i) {
        EXPECT_EQ(root.child(i).referenceCount(), 2) << i; // the parent's and this temporary's
    }
    EXPECT_EQ(XmlNode::liveNodes(), before + 9);
}

// When the last holders let go on several threads at once, exactly one of them frees the tree.
TEST(XmlNodeHandle, ConcurrentLastReleasesFreeOnce) {
    const int32_t before = XmlNode::liveNodes();
    for (int round = 0; round < 50; ++round) {
        XmlNode root = XmlNode::parseText(L"<r><a><b/></a><c/></r>", nullptr, nullptr);
        std::vector<XmlNode> copies(worker_count, root);
        XmlNode child = root.child(0);
        // From here on the four copies are the last holders of r.
        XmlNode::release(root);
        test_event gate;
        std::vector<std::unique_ptr<background_call>> workers;
        for (int worker = 0; worker < worker_count; ++worker) {
            workers.push_back(std::make_unique<background_call>([&copies, &gate, worker] {
                gate.wait(10000);
                // Each worker releases its own element of the vector, so the threads share the
                // node's count but never a handle.
                XmlNode::release(copies[static_cast<size_t>(worker)]);
            }));
        }
        gate.set();
        for (const auto& worker : workers) {
            ASSERT_TRUE(worker->finished_within(10000));
        }
        workers.clear();
        EXPECT_EQ(XmlNode::liveNodes(), before + 2) << round; // "a" and "b" are still held
        EXPECT_EQ(describe(child), "a{b}");
    }
    EXPECT_EQ(XmlNode::liveNodes(), before);
}

} // namespace
