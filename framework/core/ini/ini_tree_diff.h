// ini_tree_diff.h: the differences between two INI trees, key by key.
//
// Keys only in the first tree come with their value in second_value (first_value empty), keys
// only in the second tree likewise with the second tree's value, and changed keys with the
// first tree's value in first_value and the second's in second_value. Names match without
// regard to case; values compare exactly. Sections without keys produce no entries.
//
//   std::vector<zel::ini::diff_entry> removed, changed, added;
//   zel::ini::tree_diff(old_file.root(), new_file.root()).diff(&removed, &changed, &added);
#pragma once
#include "framework/core/ini/ini_section.h"

#include <string>
#include <vector>

namespace zel::ini {

struct diff_entry {
    std::wstring section_path;  // names from the root joined with '.', empty for the root
    std::wstring key;
    std::wstring first_value;
    std::wstring second_value;

    bool operator==(const diff_entry&) const = default;
};

class tree_diff {
public:
    tree_diff(const section& first, const section& second) noexcept : first_(first), second_(second) {}

    // Each given list is cleared, then filled in depth-first, case-insensitive order.
    void diff(std::vector<diff_entry>* only_in_first, std::vector<diff_entry>* changed,
              std::vector<diff_entry>* only_in_second) const;

private:
    const section& first_;
    const section& second_;
};

} // namespace zel::ini
