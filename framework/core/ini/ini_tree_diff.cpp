// ini_tree_diff.cpp: comparing two INI trees (see ini_tree_diff.h).
#include "framework/core/ini/ini_tree_diff.h"

namespace zel::ini {

namespace {

std::wstring joined(const std::vector<std::wstring>& path) {
    std::wstring text;
    for (const std::wstring& name : path) {
        if (&name != &path.front()) {
            text += L'.';
        }
        text += name;
    }
    return text;
}

// The child of `parent` with this name, or the empty section.
const section& child_or_empty(const section& parent, const std::wstring& name) {
    const auto child = parent.find_child(name);
    return child == parent.children().end() ? section::empty() : child->second;
}

// Reports the keys of `current` (at `path`) missing from, or changed in, `other`: the section at
// the same path in the other tree (the empty section when it has none). Carrying `other` down
// keeps the comparison linear in the depth of the trees.
void compare_section(const section& current, const section& other, std::vector<std::wstring>& path,
                     std::vector<diff_entry>* missing, std::vector<diff_entry>* changed) {
    for (const auto& [name, child] : current.children()) {
        path.push_back(name);
        compare_section(child, child_or_empty(other, name), path, missing, changed);
        path.pop_back();
    }
    for (const auto& [key, value] : current.values()) {
        const auto found = other.values().find(key);
        if (found == other.values().end()) {
            if (missing != nullptr) {
                missing->push_back({joined(path), key, L"", value});
            }
        } else if (changed != nullptr && found->second != value) {
            changed->push_back({joined(path), key, value, found->second});
        }
    }
}

} // namespace

void tree_diff::diff(std::vector<diff_entry>* only_in_first, std::vector<diff_entry>* changed,
                     std::vector<diff_entry>* only_in_second) const {
    for (std::vector<diff_entry>* list : {only_in_first, changed, only_in_second}) {
        if (list != nullptr) {
            list->clear();
        }
    }
    std::vector<std::wstring> path;
    compare_section(first_, second_, path, only_in_first, changed);
    compare_section(second_, first_, path, only_in_second, nullptr);
}

} // namespace zel::ini
