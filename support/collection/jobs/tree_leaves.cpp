// tree_leaves.cpp: job nodes of the report tree (see tree_leaves.h).
#include "support/collection/jobs/tree_leaves.h"

#include <memory>
#include <new>

namespace zel::support_fwk::tree {

namespace {

// Builds titled nodes and hangs them under a parent, for jobs that must survive a lack of memory.
// Both adders use this template and the four value functions go through add_leaf, so a null parent
// or failed allocation is settled here. The node belongs to the unique_ptr until appendChild takes
// it; the caller gets a plain pointer that it must not delete.
template <class Node>
Node* add_node(cNode* parent, const wchar_t* title) noexcept {
    if (parent == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Node> node(new (std::nothrow) Node());
    if (node == nullptr) {
        return nullptr;
    }
    node->setShortDesc(title);
    // An exception leaving a noexcept function would end the process, so running out of memory
    // while appending becomes null too.
    try {
        return parent->appendChild(std::move(node));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

cFolder* add_folder(cNode* parent, const wchar_t* title) noexcept { return add_node<cFolder>(parent, title); }
cLeaf* add_leaf(cNode* parent, const wchar_t* title) noexcept { return add_node<cLeaf>(parent, title); }

void add_text(cNode* parent, const wchar_t* title, std::wstring_view text) noexcept {
    if (cLeaf* leaf = add_leaf(parent, title)) {
        leaf->setText(text);
    }
}

void add_narrow_text(cNode* parent, const wchar_t* title, const char* text) noexcept {
    if (cLeaf* leaf = add_leaf(parent, title)) {
        leaf->setNarrowText(text);
    }
}

void add_int32(cNode* parent, const wchar_t* title, int32_t number) noexcept {
    if (cLeaf* leaf = add_leaf(parent, title)) {
        leaf->setInt32(number);
    }
}

void add_int64(cNode* parent, const wchar_t* title, int64_t number) noexcept {
    if (cLeaf* leaf = add_leaf(parent, title)) {
        leaf->setInt64(number);
    }
}

} // namespace zel::support_fwk::tree
