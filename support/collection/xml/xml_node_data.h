// xml_node_data.h: the data behind an XmlNode handle, for the parser, the writer and the node
// operations of the XML document model (not for its users).
//
//   XmlNode document = zel::xml::node_access::make(L"", false);
//   zel::xml::node_access::data(document)->append_text(L"hello");
#pragma once
#include "support/collection/xml/xml_node.h"

#include <atomic>
#include <string>
#include <vector>

struct XmlNodeData {
    XmlNodeData(std::wstring name, bool declaration, XmlNodeData* parent);
    ~XmlNodeData();
    XmlNodeData(const XmlNodeData&) = delete;
    XmlNodeData& operator=(const XmlNodeData&) = delete;

    // Each returns the new item; the content order records it.
    XmlNode& append_child(std::wstring child_name, bool child_declaration);
    void append_text(std::wstring text);
    void append_clear(XmlClear section);
    // Called when an element is complete: no spare capacity is kept.
    void cut_to_size();

    bool has_content() const noexcept { return !order.empty(); }

    std::wstring name;        // empty for the document node
    bool declaration = false; // opened with "<?"
    XmlNodeData* parent;      // not counted
    std::vector<XmlNode> children;
    std::vector<std::wstring> texts;
    std::vector<XmlClear> clears;
    std::vector<XmlAttribute> attributes;
    // Per child, text and clear section in document order: index in its array * 4 + kind.
    std::vector<int32_t> order;
    std::atomic<int32_t> references{1};
};

namespace zel::xml {

struct node_access {
    static XmlNodeData* data(const XmlNode& node) noexcept { return node.data_; }
    // A handle owning a new node with one reference.
    static XmlNode make(std::wstring name, bool declaration, XmlNodeData* parent = nullptr);
    // Takes the node out of the handle without dropping its reference.
    static XmlNodeData* detach(XmlNode& node) noexcept;
};

} // namespace zel::xml
