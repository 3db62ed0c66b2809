// xml_writer.cpp: XmlNode::writeString, the text form of a node (see xml_node.h).
//
// Walks the tree with an explicit stack (no recursion, so depth is no hazard) and writes into
// a text_sink, which either counts or writes: the counting pass and the writing pass are the
// same code and always agree.
#include "support/collection/xml/xml_entities.h"
#include "support/collection/xml/xml_node.h"
#include "support/collection/xml/xml_node_data.h"
#include "support/collection/xml/xml_text_sink.h"

#include <vector>

namespace {

using zel::xml::text_sink;

bool formatted(int level) noexcept {
    return level >= 0;
}

void end_line(text_sink& sink, int level) noexcept {
    if (formatted(level)) {
        sink.put(L'\n');
    }
}

// The start tag with its attributes; nothing for a node without name. A declaration ends with
// "?>", an element with content with ">"; an empty element is left open for its "/>".
void open_element(text_sink& sink, const XmlNodeData& node, int level) noexcept {
    if (node.name.empty()) {
        return;
    }
    sink.put_tabs(level);
    sink.put(L'<');
    if (node.declaration) {
        sink.put(L'?');
    }
    sink.put(node.name);
    sink.put(L' ');
    for (const XmlAttribute& attribute : node.attributes) {
        if (attribute.name.empty()) {
            continue;
        }
        sink.put(attribute.name);
        if (attribute.value) {
            sink.put(L"=\"");
            zel::xml::put_encoded(sink, *attribute.value, zel::xml::encoding_context::attribute_value);
            sink.put(L'"');
        }
        sink.put(L' ');
    }
    sink.drop_last();
    if (node.declaration) {
        sink.put(L"?>");
        end_line(sink, level);
    } else if (node.has_content()) {
        sink.put(L'>');
        end_line(sink, level);
    }
}

// The end tag, or "/>" of an element without content; nothing for a node without name or a
// declaration.
void close_element(text_sink& sink, const XmlNodeData& node, int level) noexcept {
    if (node.name.empty() || node.declaration) {
        return;
    }
    if (node.has_content()) {
        sink.put_tabs(level);
        sink.put(L"</");
        sink.put(node.name);
        sink.put(L'>');
    } else {
        sink.put(L"/>");
    }
    end_line(sink, level);
}

void put_text(text_sink& sink, const std::wstring& text, int level) noexcept {
    if (text.empty()) {
        return;
    }
    if (formatted(level)) {
        sink.put_tabs(level + 1);
    }
    zel::xml::put_encoded(sink, text, zel::xml::encoding_context::text);
    end_line(sink, level);
}

void put_clear(text_sink& sink, const XmlClear& section, int level) noexcept {
    if (formatted(level) && !section.open.empty()) {
        sink.put_tabs(level + 1);
    }
    sink.put(section.open);
    sink.put(section.value);
    sink.put(section.close);
    end_line(sink, level);
}

// Children of a named element that is not a declaration are indented one more level.
int child_level(const XmlNodeData& node, int level) noexcept {
    if (!formatted(level)) {
        return -1;
    }
    return !node.name.empty() && !node.declaration ? level + 1 : level;
}

struct open_frame {
    const XmlNodeData* node;
    int level;
    size_t next_content = 0;
};

void write_tree(text_sink& sink, const XmlNodeData& root, int level) {
    std::vector<open_frame> open;
    open_element(sink, root, level);
    open.push_back({&root, level});
    while (!open.empty()) {
        open_frame& frame = open.back();
        const XmlNodeData& node = *frame.node;
        if (frame.next_content == node.order.size()) {
            close_element(sink, node, frame.level);
            open.pop_back();
            continue;
        }
        const int32_t entry = node.order[frame.next_content++];
        const size_t index = static_cast<size_t>(entry / 4);
        switch (static_cast<XmlContentKind>(entry % 4)) {
        case XmlContentKind::element: {
            const XmlNodeData& child = *zel::xml::node_access::data(node.children[index]);
            const int nested = child_level(node, frame.level);
            open_element(sink, child, nested);
            open.push_back({&child, nested});
            break;
        }
        case XmlContentKind::text:
            put_text(sink, node.texts[index], frame.level);
            break;
        case XmlContentKind::clear:
            put_clear(sink, node.clears[index], frame.level);
            break;
        }
    }
}

} // namespace

size_t XmlNode::writeString(const XmlNode& node, wchar_t* buffer, int level) {
    text_sink sink(buffer);
    if (const XmlNodeData* data = zel::xml::node_access::data(node)) {
        write_tree(sink, *data, level < 0 ? -1 : level);
    }
    if (buffer != nullptr) {
        buffer[sink.count()] = L'\0';
    }
    return sink.count();
}

std::wstring XmlNode::toString(int level) const {
    std::wstring text(writeString(*this, nullptr, level), L'\0');
    writeString(*this, text.data(), level);
    return text;
}
