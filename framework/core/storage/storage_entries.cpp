// storage_entries.cpp: the entry tree of the process storage (see process_storage.h).
//
// A height-balanced (AVL) search tree ordered by name, compared byte by byte as unsigned
// values (ordinal, case-sensitive). Entries are never removed.
#include "framework/core/storage/process_storage.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zel::storage {

namespace {

// A null text is the empty text: that is how a node stores the empty name (a type key keeps
// no copy of it), and how a caller may pass it.
int compare_names(const char* left, const char* right) noexcept {
    const auto* a = reinterpret_cast<const unsigned char*>(left != nullptr ? left : "");
    const auto* b = reinterpret_cast<const unsigned char*>(right != nullptr ? right : "");
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

bool same_text(const char* stored, const char* asked) noexcept {
    return compare_names(stored, asked) == 0;
}

void free_type_key(type_key& key) noexcept {
    detail::deallocate(key.heap, key.text);
    key.text = nullptr;
    key.length = 0;
}

entry_node* find_node(const process_storage& storage, const char* name) noexcept {
    entry_node* node = storage.entries_root;
    while (node != nullptr) {
        const int order = compare_names(node->name.text, name);
        if (order < 0) {
            node = node->right;
        } else if (order > 0) {
            node = node->left;
        } else {
            return node;
        }
    }
    return nullptr;
}

uint32_t height_of(const entry_node* node) noexcept {
    return node != nullptr ? node->height : 0;
}

void update_height(entry_node* node) noexcept {
    node->height = 1 + std::max(height_of(node->left), height_of(node->right));
}

// Puts `replacement` where `node` hung below its parent (or at the root).
void replace_in_parent(process_storage& storage, entry_node* node, entry_node* replacement) noexcept {
    entry_node* parent = node->parent;
    replacement->parent = parent;
    if (parent == nullptr) {
        storage.entries_root = replacement;
    } else if (parent->left == node) {
        parent->left = replacement;
    } else {
        parent->right = replacement;
    }
}

entry_node* rotate_left(process_storage& storage, entry_node* node) noexcept {
    entry_node* const pivot = node->right;
    node->right = pivot->left;
    if (pivot->left != nullptr) {
        pivot->left->parent = node;
    }
    replace_in_parent(storage, node, pivot);
    pivot->left = node;
    node->parent = pivot;
    update_height(node);
    update_height(pivot);
    return pivot;
}

entry_node* rotate_right(process_storage& storage, entry_node* node) noexcept {
    entry_node* const pivot = node->left;
    node->left = pivot->right;
    if (pivot->right != nullptr) {
        pivot->right->parent = node;
    }
    replace_in_parent(storage, node, pivot);
    pivot->right = node;
    node->parent = pivot;
    update_height(node);
    update_height(pivot);
    return pivot;
}

// Restores the balance at the node; returns the root of its subtree.
entry_node* rebalance(process_storage& storage, entry_node* node) noexcept {
    update_height(node);
    const uint32_t left = height_of(node->left);
    const uint32_t right = height_of(node->right);
    if (right > left + 1) {
        if (height_of(node->right->left) > height_of(node->right->right)) {
            rotate_right(storage, node->right);
        }
        return rotate_left(storage, node);
    }
    if (left > right + 1) {
        if (height_of(node->left->right) > height_of(node->left->left)) {
            rotate_left(storage, node->left);
        }
        return rotate_right(storage, node);
    }
    return node;
}

// Links a new node for the name, taking over the new value; the tree is unchanged on failure.
void insert_node(process_storage& storage, entry_node* parent, entry_node** link, const char* name,
                 entry_ref& new_value) {
    auto* node = static_cast<entry_node*>(detail::allocate(storage.entries_heap, sizeof(entry_node)));
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    try {
        node->name = make_type_key(storage.entries_heap, name);
    } catch (...) {
        detail::deallocate(storage.entries_heap, node);
        throw;
    }
    node->parent = parent;
    node->left = nullptr;
    node->right = nullptr;
    node->height = 1;
    node->value = new_value.release();
    *link = node;
    ++storage.entries_count;
    for (entry_node* up = parent; up != nullptr; up = rebalance(storage, up)->parent) {
    }
}

} // namespace

entry_ref::~entry_ref() {
    free_type_key(value_.type);
}

entry_ref::entry_ref(entry_ref&& other) noexcept : value_(other.release()) {}

entry_value entry_ref::release() noexcept {
    entry_value given = value_;
    value_.type.text = nullptr;
    value_.type.length = 0;
    return given;
}

type_key make_type_key(HANDLE heap, const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0) {
        return type_key{heap, nullptr, 0};
    }
    auto* copy = static_cast<char*>(detail::allocate(heap, length + 1));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, text, length + 1);
    return type_key{heap, copy, static_cast<uint32_t>(length)};
}

entry_ref copy_entry(const entry_value& value) {
    return entry_ref(value.value, make_type_key(value.type.heap, value.type.text));
}

entry_value& find_entry(process_storage& storage, const char* name, const char* type_name) {
    entry_node* node = find_node(storage, name);
    if (node == nullptr) {
        return storage.empty_value;
    }
    if (node->value.type.length != 0 && !same_text(node->value.type.text, type_name)) {
        throw std::bad_cast();
    }
    return node->value;
}

entry_ref set_entry(process_storage& storage, const char* name, entry_ref& new_value) {
    find_entry(storage, name, new_value.type_name());

    entry_node* parent = nullptr;
    entry_node** link = &storage.entries_root;
    while (*link != nullptr) {
        entry_node* node = *link;
        const int order = compare_names(node->name.text, name);
        if (order == 0) {
            // The previous value (and its type text) goes back to the caller.
            return entry_ref(std::exchange(node->value, new_value.release()));
        }
        parent = node;
        link = order < 0 ? &node->right : &node->left;
    }
    insert_node(storage, parent, link, name, new_value);
    return entry_ref(nullptr, type_key{storage.entries_heap, nullptr, 0});
}

} // namespace zel::storage
