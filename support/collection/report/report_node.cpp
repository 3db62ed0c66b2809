// report_node.cpp: report tree nodes, their XML form and lookups (see report_node.h).
#include "support/collection/report/report_node.h"

#include "framework/core/exceptions/format.h"
#include "support/collection/report/decimal_text.h"
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"
#include "support/collection/xml/xml_markup.h"

#include <cwchar>
#include <new>

namespace {

// The names must stay in step with node_for: an element written under a name it does not know is
// skipped with its whole subtree when the tree is read back.
const wchar_t* element_name(int32_t kind) noexcept {
    switch (kind) {
    case 2:
        return L"FolderNode";
    case 3:
        return L"LeafNode";
    default:
        return L"GeneralNode";
    }
}

// The node class for an element name (ignoring case); null for other elements, or when no
// memory is left (such a node is left out).
std::unique_ptr<cNode> node_for(const std::wstring& name) {
    if (zel::xml::names_equal(name, L"GeneralNode")) {
        return std::unique_ptr<cNode>(new (std::nothrow) cNode());
    }
    if (zel::xml::names_equal(name, L"FolderNode")) {
        return std::unique_ptr<cNode>(new (std::nothrow) cFolder());
    }
    if (zel::xml::names_equal(name, L"LeafNode")) {
        return std::unique_ptr<cNode>(new (std::nothrow) cLeaf());
    }
    return nullptr;
}

// A missing attribute and one without a value both give null. The result points into the
// attribute's own string, so it must not outlive the element's attribute.
const wchar_t* attribute_value(const XmlNode& element, const wchar_t* name) noexcept {
    const XmlAttribute* attribute = element.findAttribute(name);
    return attribute != nullptr && attribute->value ? attribute->value->c_str() : nullptr;
}

} // namespace

// status_ keeps its value. Destroying the children also ends every pointer that appendChild or
// child handed out for them.
void cNode::clear() noexcept {
    shortDesc_.reset();
    fullDesc_.reset();
    children_.clear();
}

bool cNode::readXml(const XmlNode& element) {
    if (element.isEmpty()) {
        return false;
    }
    // The resets are needed because duplicate_wide_string leaves its target untouched for a null
    // text. Without them, an element lacking SHORTDESC would keep the node's previous title.
    shortDesc_.reset();
    fullDesc_.reset();
    duplicate_wide_string(fullDesc_, attribute_value(element, L"FULLDESC"));
    duplicate_wide_string(shortDesc_, attribute_value(element, L"SHORTDESC"));
    const wchar_t* status = attribute_value(element, L"STATUS");
    // A missing STATUS means 0, since writeAttributes leaves 0 out. The initial -1 is written as
    // "-1" and comes back as -1.
    status_ = status != nullptr ? static_cast<int32_t>(zel::report::read_decimal(status)) : 0;
    // Existing children are not removed first, so reading the same element twice into one node
    // doubles its children.
    for (int32_t index = 0; index < element.childCount(); ++index) {
        const XmlNode child = element.child(index);
        if (std::unique_ptr<cNode> node = node_for(child.name())) {
            // The call is virtual: a leaf takes its type and value from the element, then runs
            // cNode::readXml for the texts, STATUS and children.
            node->readXml(child);
            children_.push_back(std::move(node));
        }
    }
    return true;
}

bool cNode::writeAttributes(XmlNode& element) const {
    if (element.isEmpty()) {
        return false;
    }
    if (shortDesc_) {
        element.addAttribute(L"SHORTDESC", shortDesc_.get());
    }
    if (fullDesc_) {
        element.addAttribute(L"FULLDESC", fullDesc_.get());
    }
    if (status_ != 0) {
        element.addAttribute(L"STATUS", zel::support::format_wide(L"%d", status_).c_str());
    }
    // Recursion through writeElement and back into writeAttributes writes the whole subtree, in
    // insertion order.
    for (const std::unique_ptr<cNode>& child : children_) {
        child->writeElement(element);
    }
    return true;
}

bool cNode::writeElement(XmlNode& parent) const {
    if (parent.isEmpty()) {
        return false;
    }
    // kind() and writeAttributes are virtual, so a leaf gets the name "LeafNode" and its value
    // attributes although this method belongs to the base class.
    XmlNode element = parent.addChild(element_name(kind()), false);
    return writeAttributes(element);
}

std::unique_ptr<cNode> cNode::clone() const {
    std::unique_ptr<cNode> copy(new (std::nothrow) cNode());
    if (copy) {
        XmlNode root = XmlNode::createElement(L"Root");
        // The attributes go straight onto the root instead of through writeElement, because
        // readXml takes the texts from the very element it is given and does not check that
        // element's name.
        writeAttributes(root);
        copy->readXml(root);
    }
    return copy;
}

cNode* cNode::findBySubstring(const wchar_t* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    // An empty text matches the first node that has a title. A node without a title cannot match,
    // but its children are still searched.
    if (shortDesc_ && std::wcsstr(shortDesc_.get(), text) != nullptr) {
        return this;
    }
    for (const std::unique_ptr<cNode>& child : children_) {
        if (cNode* found = child->findBySubstring(text)) {
            return found;
        }
    }
    return nullptr;
}
