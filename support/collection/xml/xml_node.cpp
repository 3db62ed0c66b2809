// xml_node.cpp: XmlNode handles, their reference counts and the node accessors (see xml_node.h).
#include "support/collection/xml/xml_node.h"

#include "support/collection/xml/xml_markup.h"
#include "support/collection/xml/xml_node_data.h"

#include <utility>

namespace {

// Keeps a tree of nodes alive through counted handles: copying a handle adds a reference,
// releasing one drops it, and the last release frees the node together with the descendants nobody
// else holds. Parents own their children through handles, while the link back to the parent is a
// plain pointer, so no cycle keeps a tree alive. Children, texts and clear sections sit in
// separate arrays, and an order array joins them again into document order. The accessors check
// for the empty handle first and then read these arrays.
std::atomic<int32_t> live_nodes{0};

void add_reference(XmlNodeData* data) noexcept {
    if (data != nullptr) {
        // Relaxed is enough because the handle being copied already holds a reference, so the
        // count cannot reach zero meanwhile.
        data->references.fetch_add(1, std::memory_order_relaxed);
    }
}

// True when this was the last reference.
bool drop_reference(XmlNodeData* data) noexcept {
    // fetch_sub gives the count before the subtraction, so 1 means none is left. Acquire and
    // release ordering makes what other threads did through their handles visible before the node
    // is deleted.
    return data->references.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// Frees a node whose last reference went, and every descendant that only it held. Iterative,
// so a deeply nested tree cannot exhaust the stack; the list of nodes to free is threaded
// through their parent links, which are cleared anyway. A child another holder still refers to
// loses its parent link and lives on as a tree of its own.
void destroy(XmlNodeData* node) noexcept {
    // A null parent marks the end of the list; with the old link left in place the loop would go
    // on to free the parent, which may still be in use.
    node->parent = nullptr;
    XmlNodeData* doomed = node;
    while (doomed != nullptr) {
        XmlNodeData* current = doomed;
        // Takes the head off the list before the children are put in front of it. For a node with
        // children B and C that only it holds, the list afterwards is C, then B.
        doomed = current->parent;
        for (XmlNode& child : current->children) {
            // Empties the handle in the array, so deleting the current node does not drop the
            // child's reference a second time.
            XmlNodeData* data = zel::xml::node_access::detach(child);
            // Must come before the drop: once this reference is gone, another thread may free the
            // child, and it may only be touched again if this was the last one.
            data->parent = nullptr;
            if (drop_reference(data)) {
                data->parent = doomed;
                doomed = data;
            }
        }
        delete current;
    }
}

template <class Item>
int32_t count_of(const std::vector<Item>& items) noexcept {
    return static_cast<int32_t>(items.size());
}

template <class Item>
const Item* item_at(const std::vector<Item>& items, int32_t index) noexcept {
    // The sign is tested before the cast. The pointer leads into the vector, so it holds only
    // until that array changes or its node is freed.
    return index >= 0 && static_cast<size_t>(index) < items.size() ? &items[static_cast<size_t>(index)] : nullptr;
}

const std::wstring no_name;

// Adds the item and its entry of the content order, both or neither.
template <class Item>
void append_in_order(std::vector<int32_t>& order, std::vector<Item>& items, Item item, XmlContentKind kind) {
    // The kind fits in the two low bits. The third text has index 2 and kind 2, giving 2 * 4 + 2 =
    // 10; content() gets them back as 10 % 4 and 10 / 4.
    order.push_back(static_cast<int32_t>(items.size()) * 4 + static_cast<int32_t>(kind));
    try {
        items.push_back(std::move(item));
    } catch (...) {
        order.pop_back();
        throw;
    }
}

} // namespace

XmlNodeData::XmlNodeData(std::wstring name, bool declaration, XmlNodeData* parent)
    : name(std::move(name)), declaration(declaration), parent(parent) {
    live_nodes.fetch_add(1, std::memory_order_relaxed);
}

XmlNodeData::~XmlNodeData() {
    live_nodes.fetch_sub(1, std::memory_order_relaxed);
}

XmlNode& XmlNodeData::append_child(std::wstring child_name, bool child_declaration) {
    append_in_order(order, children, zel::xml::node_access::make(std::move(child_name), child_declaration, this),
                    XmlContentKind::element);
    // The reference is good until the next child is appended, since the vector may move its
    // handles; the node behind it stays where it is.
    return children.back();
}

void XmlNodeData::append_text(std::wstring text) {
    append_in_order(order, texts, std::move(text), XmlContentKind::text);
}

void XmlNodeData::append_clear(XmlClear section) {
    append_in_order(order, clears, std::move(section), XmlContentKind::clear);
}

void XmlNodeData::cut_to_size() {
    children.shrink_to_fit();
    texts.shrink_to_fit();
    clears.shrink_to_fit();
    attributes.shrink_to_fit();
    order.shrink_to_fit();
}

namespace zel::xml {

XmlNode node_access::make(std::wstring name, bool declaration, XmlNodeData* parent) {
    // The count starts at 1 and the private constructor adopts that reference, so none is added
    // here.
    return XmlNode(new XmlNodeData(std::move(name), declaration, parent));
}

XmlNodeData* node_access::detach(XmlNode& node) noexcept {
    return std::exchange(node.data_, nullptr);
}

} // namespace zel::xml

XmlNode::XmlNode(const XmlNode& other) noexcept : data_(other.data_) {
    add_reference(data_);
}

XmlNode::XmlNode(XmlNode&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

XmlNode& XmlNode::operator=(const XmlNode& other) noexcept {
    // Self-assignment has to stop here: release() empties this handle, and other.data_, being the
    // same field, would then be read as null.
    if (other.data_ != data_) {
        add_reference(other.data_);
        release(*this);
        data_ = other.data_;
    }
    return *this;
}

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept {
    // Two different handles to one node need no special case: with a count of 2, the release
    // leaves 1, which is the reference taken over from other.
    if (this != &other) {
        release(*this);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

XmlNode::~XmlNode() {
    release(*this);
}

const XmlNode& XmlNode::emptyNode() noexcept {
    static const XmlNode empty;
    return empty;
}

XmlNode XmlNode::createElement(const wchar_t* name) {
    return name == nullptr ? XmlNode() : zel::xml::node_access::make(name, false);
}

const wchar_t* XmlNode::errorText(int32_t code) noexcept {
    return zel::xml::error_text(code);
}

void XmlNode::release(XmlNode& node) noexcept {
    // The handle is emptied before the count drops, so releasing it again, or destroying it later,
    // does nothing.
    XmlNodeData* data = std::exchange(node.data_, nullptr);
    if (data != nullptr && drop_reference(data)) {
        destroy(data);
    }
}

const std::wstring& XmlNode::name() const noexcept {
    return data_ != nullptr ? data_->name : no_name;
}

bool XmlNode::isDeclaration() const noexcept {
    return data_ != nullptr && data_->declaration;
}

int32_t XmlNode::childCount() const noexcept {
    return data_ != nullptr ? count_of(data_->children) : 0;
}

XmlNode XmlNode::child(int32_t index) const noexcept {
    const XmlNode* found = data_ != nullptr ? item_at(data_->children, index) : nullptr;
    // Copying the handle adds a reference, so the result outlives the parent if the caller keeps
    // it.
    return found != nullptr ? *found : XmlNode();
}

int32_t XmlNode::attributeCount() const noexcept {
    return data_ != nullptr ? count_of(data_->attributes) : 0;
}

const XmlAttribute* XmlNode::attribute(int32_t index) const noexcept {
    return data_ != nullptr ? item_at(data_->attributes, index) : nullptr;
}

const XmlAttribute* XmlNode::findAttribute(std::wstring_view name) const noexcept {
    if (data_ != nullptr) {
        for (const XmlAttribute& attribute : data_->attributes) {
            if (zel::xml::names_equal(attribute.name, name)) {
                return &attribute;
            }
        }
    }
    return nullptr;
}

int32_t XmlNode::textCount() const noexcept {
    return data_ != nullptr ? count_of(data_->texts) : 0;
}

const std::wstring* XmlNode::text(int32_t index) const noexcept {
    return data_ != nullptr ? item_at(data_->texts, index) : nullptr;
}

int32_t XmlNode::clearCount() const noexcept {
    return data_ != nullptr ? count_of(data_->clears) : 0;
}

const XmlClear* XmlNode::clear(int32_t index) const noexcept {
    return data_ != nullptr ? item_at(data_->clears, index) : nullptr;
}

int32_t XmlNode::contentCount() const noexcept {
    return data_ != nullptr ? count_of(data_->order) : 0;
}

std::optional<XmlContent> XmlNode::content(int32_t index) const noexcept {
    const int32_t* entry = data_ != nullptr ? item_at(data_->order, index) : nullptr;
    if (entry == nullptr) {
        return std::nullopt;
    }
    return XmlContent{static_cast<XmlContentKind>(*entry % 4), *entry / 4};
}

XmlNode XmlNode::findItems(const wchar_t* category) const {
    if (data_ == nullptr) {
        return XmlNode();
    }
    for (const XmlNode& child : data_->children) {
        if (!zel::xml::names_equal(child.name(), L"items")) {
            continue;
        }
        // Every attribute is tried, so a repeated "category" can still match by its later value;
        // an "items" child without a match does not end the search.
        for (const XmlAttribute& attribute : child.data_->attributes) {
            if (!zel::xml::names_equal(attribute.name, L"category")) {
                continue;
            }
            // A null category accepts even an attribute without a value, whereas a given category
            // never matches one.
            if (category == nullptr ||
                (attribute.value.has_value() && zel::xml::names_equal(*attribute.value, category))) {
                return child;
            }
        }
    }
    return XmlNode();
}

XmlNode XmlNode::addChild(const wchar_t* name, bool declaration) {
    if (data_ == nullptr || name == nullptr) {
        return XmlNode();
    }
    // Returns a copy of the stored handle, so a new child has two references: the parent's and the
    // caller's.
    return data_->append_child(name, declaration);
}

XmlAttribute* XmlNode::addAttribute(const wchar_t* name, const wchar_t* value) {
    if (data_ == nullptr || name == nullptr) {
        return nullptr;
    }
    // A null value is stored as none, distinct from L"", which is stored as a present but empty
    // text.
    XmlAttribute attribute{name, value != nullptr ? std::optional<std::wstring>(value) : std::nullopt};
    // The pointer holds until another attribute is added, which may move the array.
    return &data_->attributes.emplace_back(std::move(attribute));
}

int32_t XmlNode::referenceCount() const noexcept {
    return data_ != nullptr ? data_->references.load(std::memory_order_relaxed) : 0;
}

int32_t XmlNode::liveNodes() noexcept {
    return live_nodes.load(std::memory_order_relaxed);
}
