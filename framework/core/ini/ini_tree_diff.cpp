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

// The section of `root` at the path, one name at a time (names may themselves hold dots).
const section& walk(const section& root, const std::vector<std::wstring>& path) {
    const section* current = &root;
    for (const std::wstring& name : path) {
        const auto child = current->find_child(name);
        if (child == current->children().end()) {
            return section::empty();
        }
        current = &child->second;
    }
    return *current;
}

// Reports the keys of `current` (at `path`) missing from, or changed in, the other tree.
void compare_section(const section& current, const section& other_root, std::vector<std::wstring>& path,
                     std::vector<diff_entry>* missing, std::vector<diff_entry>* changed) {
    for (const auto& [name, child] : current.children()) {
        path.push_back(name);
        compare_section(child, other_root, path, missing, changed);
        path.pop_back();
    }
    const section& other = walk(other_root, path);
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
