// report_node.h: a node of the report tree that becomes "xmltree.xml".
//
// A node has a title (SHORTDESC), a longer description (FULLDESC, set when a tree is read
// back), a STATUS (-1 until a job sets it; 0 means success and is not written) and children it
// owns, in insertion order. cFolder groups; cLeaf holds one typed value. A tree is built on one
// thread, saved once, and deleted by its owner.
//
//   cNode root;
//   root.setShortDesc(L"PC1");
//   cFolder* network = root.appendChild(std::make_unique<cFolder>());
//   wchar_t error[256];
//   if (!root.saveToFile(L"C:\\out\\xmltree.xml", error)) log(error);
#pragma once
#include "support/collection/report/duplicate_wide_string.h"
#include "support/collection/xml/xml_node.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class cNode {
public:
    cNode() = default;
    virtual ~cNode() = default;
    cNode(const cNode&) = delete;
    cNode& operator=(const cNode&) = delete;

    // 1 for a plain node, 2 for a folder, 3 for a leaf.
    virtual int32_t kind() const noexcept { return 1; }

    // A plain node or folder forgets its texts and children; a leaf forgets only its value.
    virtual void clear() noexcept;

    // Replaces texts and STATUS with those of an element ("GeneralNode", "FolderNode" or
    // "LeafNode") and appends a node per child element of those names; false for the empty node.
    virtual bool readXml(const XmlNode& element);

    // Adds this node's attributes to the element and its children as child elements; false for
    // the empty node.
    virtual bool writeAttributes(XmlNode& element) const;

    // Appends this node's own element ("GeneralNode", "FolderNode" or "LeafNode") to parent and
    // fills it; false for the empty node.
    bool writeElement(XmlNode& parent) const;

    // A plain node with this node's texts, STATUS and a copy of its subtree (copied through XML:
    // the children keep their kinds, the copy itself is plain and holds no value); null when
    // memory ran out.
    std::unique_ptr<cNode> clone() const;

    // Writes "xmltree.xml": the byte-order mark FF FE, the UTF-16 declaration line, then "Root"
    // holding this node's element, tab-indented. errorText receives the outcome's text. A save
    // that fails writes nothing: a partly written file is removed.
    bool saveToFile(const wchar_t* path, std::span<wchar_t, 256> errorText) const;

    // The first node, depth first starting here, whose SHORTDESC contains the text (exact case);
    // null for a null text or when none does.
    cNode* findBySubstring(const wchar_t* text) noexcept;

    const wchar_t* shortDesc() const noexcept { return shortDesc_.get(); }
    const wchar_t* fullDesc() const noexcept { return fullDesc_.get(); }
    // Copies the text; the result of duplicate_wide_string (a failure leaves the text unset).
    HRESULT setShortDesc(const wchar_t* text) noexcept { return duplicate_wide_string(shortDesc_, text); }
    HRESULT setFullDesc(const wchar_t* text) noexcept { return duplicate_wide_string(fullDesc_, text); }

    int32_t status() const noexcept { return status_; }
    void setStatus(int32_t status) noexcept { status_ = status; }

    size_t childCount() const noexcept { return children_.size(); }
    cNode* child(size_t index) const noexcept { return index < children_.size() ? children_[index].get() : nullptr; }

    // The node becomes the last child, owned from now on; returns it.
    template <class Node>
    Node* appendChild(std::unique_ptr<Node> node) {
        Node* appended = node.get();
        children_.push_back(std::move(node));
        return appended;
    }

private:
    crt_wide_string shortDesc_;
    crt_wide_string fullDesc_;
    int32_t status_ = -1;
    std::vector<std::unique_ptr<cNode>> children_;
};
