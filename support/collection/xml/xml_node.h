// xml_node.h: the collection engine's small XML document model.
//
// XmlNode is a reference-counted handle to one element of a tree of wide texts. A handle
// without data is the empty node: every accessor treats it as an element without name,
// content or attributes, and lookups return it for "nothing". A parent holds one reference to
// each child; every handle a caller keeps holds one more, so a child still held survives as a
// tree of its own when its parent goes. Counts are atomic: handles of one tree may be copied
// and released on several threads at once (the script elements held by queued tasks); changing
// a tree is for one thread at a time.
//
// The parser is forgiving (see parseText) and reports the first problem with its line and
// column; writeString serialises with optional tab indentation.
//
//   XmlResults results;
//   XmlNode root = XmlNode::parseText(L"<root><items category='info'/></root>", L"root", &results);
//   XmlNode items = root.findItems(L"INFO");
//   std::wstring text = root.toString(0);
#pragma once
#include "support/collection/xml/xml_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct XmlNodeData;

namespace zel::xml {
struct node_access;
}

struct XmlAttribute {
    std::wstring name;
    std::optional<std::wstring> value; // none for an attribute written without a value
};

// A section kept unparsed: the raw text between its markers.
struct XmlClear {
    std::wstring value;
    std::wstring_view open;  // markers of the clear-tag table (xml_markup.h)
    std::wstring_view close;
};

// One entry of an element's content in document order: which array, and the index in it.
enum class XmlContentKind : int32_t { element = 0, text = 2, clear = 3 };

struct XmlContent {
    XmlContentKind kind;
    int32_t index;
};

class XmlNode {
public:
    XmlNode() noexcept = default; // the empty node
    XmlNode(const XmlNode& other) noexcept;
    XmlNode(XmlNode&& other) noexcept;
    XmlNode& operator=(const XmlNode& other) noexcept;
    XmlNode& operator=(XmlNode&& other) noexcept;
    ~XmlNode();

    // The process-wide empty handle.
    static const XmlNode& emptyNode() noexcept;

    // A new element without parent; the empty node for a null name.
    static XmlNode createElement(const wchar_t* name);

    // Parses a document. With a top tag, returns the first element of that name (ignoring
    // case): the document's single element itself, or the first match among its children,
    // entering the first declaration met. The empty node for every error except the warning
    // XmlError::unmatched_end_tag_warning. results may be null.
    //
    // A text longer than max_document_characters, and a parse that runs out of memory, give
    // XmlError::character_conversion (15) with line and column 0: the tree takes several times
    // the text's memory, and a 32-bit process reading a downloaded file must get a code, not
    // an exception.
    static XmlNode parseText(const wchar_t* text, const wchar_t* topTag, XmlResults* results);

    // Parses a file in UTF-16 (with or without FF FE) or UTF-8 (with or without EF BB BF) with
    // the top tag "Products". A file larger than max_document_characters UTF-16 characters
    // (32 MiB) is refused with 15 before it is read.
    static XmlNode parseFile(const wchar_t* path, XmlResults* results);

    // The longest document the model parses: 16 Mi characters.
    static constexpr size_t max_document_characters = 16 * 1024 * 1024;

    static const wchar_t* errorText(int32_t code) noexcept;
    static const wchar_t* errorText(XmlError code) noexcept { return errorText(static_cast<int32_t>(code)); }

    // Drops the handle's reference; the handle becomes empty.
    static void release(XmlNode& node) noexcept;

    // The length in characters of the node's text form, which is written to buffer when it is
    // not null (buffer needs length + 1 characters; a NUL follows the text). level -1 writes
    // without formatting, 0 or more with tab indentation at that depth.
    static size_t writeString(const XmlNode& node, wchar_t* buffer, int level);
    std::wstring toString(int level) const;

    bool isEmpty() const noexcept { return data_ == nullptr; }
    // Empty for the empty node and for the document node a parse starts from.
    const std::wstring& name() const noexcept;
    // True for an element opened with "<?".
    bool isDeclaration() const noexcept;

    int32_t childCount() const noexcept;
    // A new handle to the child; the empty node for an index outside the children.
    XmlNode child(int32_t index) const noexcept;

    int32_t attributeCount() const noexcept;
    // Null for an index outside the attributes.
    const XmlAttribute* attribute(int32_t index) const noexcept;
    // The first attribute whose name equals name ignoring case; null when there is none.
    const XmlAttribute* findAttribute(std::wstring_view name) const noexcept;

    int32_t textCount() const noexcept;
    const std::wstring* text(int32_t index) const noexcept;
    int32_t clearCount() const noexcept;
    const XmlClear* clear(int32_t index) const noexcept;
    // Children, texts and clear sections in document order.
    int32_t contentCount() const noexcept;
    std::optional<XmlContent> content(int32_t index) const noexcept;

    // The first child "items" with a "category" attribute equal to category (both ignoring
    // case); with a null category the first "items" child with any "category" attribute.
    XmlNode findItems(const wchar_t* category) const;

    // Appends a child element and returns a handle to it; a null name adds nothing.
    XmlNode addChild(const wchar_t* name, bool declaration);
    // Appends an attribute holding copies of the texts (value may be null); a null name adds
    // nothing and gives null.
    XmlAttribute* addAttribute(const wchar_t* name, const wchar_t* value);

    // Diagnostics: the handles that refer to this node (0 for the empty node), and the nodes
    // alive in the process.
    int32_t referenceCount() const noexcept;
    static int32_t liveNodes() noexcept;

private:
    friend struct zel::xml::node_access;
    explicit XmlNode(XmlNodeData* adopted) noexcept : data_(adopted) {}

    XmlNodeData* data_ = nullptr;
};
