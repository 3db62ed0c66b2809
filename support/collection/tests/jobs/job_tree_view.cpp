// job_tree_view.cpp: reading job results (see job_tree_view.h).
#include "support/collection/tests/jobs/job_tree_view.h"

#include <cstring>

namespace collection_test {

namespace {

// Reads typed values back out of a report tree so that tests can compare them directly. The typed
// readers go through one gate, which accepts a node only if it is a leaf that has a value of the
// wanted type. A null node fails that gate too, so the result of a title search can be passed on
// unchecked and a missing node ends as an empty optional.
const cLeaf* leaf_of(const cNode* node, int32_t type) {
    const auto* leaf = dynamic_cast<const cLeaf*>(node);
    return leaf != nullptr && leaf->hasValue() && leaf->valueType() == type ? leaf : nullptr;
}

template <class Number>
std::optional<Number> number_of(const cNode* node, int32_t type) {
    const cLeaf* leaf = leaf_of(node, type);
    // The stored size must match exactly, or the copy below would read past the value or take part
    // of it.
    if (leaf == nullptr || leaf->valueSize() != sizeof(Number)) {
        return std::nullopt;
    }
    Number number{};
    std::memcpy(&number, leaf->value()->data(), sizeof number);
    return number;
}

} // namespace

std::vector<std::wstring> child_titles(const cNode& node) {
    std::vector<std::wstring> titles;
    for (size_t i = 0; i < node.childCount(); ++i) {
        const wchar_t* title = node.child(i)->shortDesc();
        titles.emplace_back(title != nullptr ? title : L"(none)");
    }
    return titles;
}

const cNode* child_titled(const cNode& node, const std::wstring& title) {
    for (size_t i = 0; i < node.childCount(); ++i) {
        const wchar_t* own = node.child(i)->shortDesc();
        // An untitled child is passed over before the comparison, which needs a real string.
        if (own != nullptr && title == own) {
            return node.child(i);
        }
    }
    return nullptr;
}

std::optional<std::wstring> text_of(const cNode* node) {
    const cLeaf* leaf = leaf_of(node, cLeaf::text_value);
    if (leaf == nullptr) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const wchar_t*>(leaf->value()->data());
    // The stored size counts the terminator: "Link" takes 10 bytes, and 10 / 2 - 1 gives 4
    // characters.
    return std::wstring(text, leaf->valueSize() / sizeof(wchar_t) - 1);
}

std::optional<int32_t> int32_of(const cNode* node) { return number_of<int32_t>(node, cLeaf::int32_value); }
std::optional<int64_t> int64_of(const cNode* node) { return number_of<int64_t>(node, cLeaf::int64_value); }
std::optional<uint32_t> win32_code_of(const cNode* node) {
    return number_of<uint32_t>(node, cLeaf::win32_code_value);
}

} // namespace collection_test
