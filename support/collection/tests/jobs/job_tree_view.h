// job_tree_view.h: reading what a job put into the report tree, for the jobs' tests.
//
//   const cNode* times = child_titled(parent, L"Times");
//   EXPECT_EQ(text_of(child_titled(*times, L"Running time")), L"1d:01h:01m:01s");
#pragma once
#include "support/collection/report/report_leaf.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace collection_test {

// The titles of the node's children, in order ("(none)" for an untitled child).
std::vector<std::wstring> child_titles(const cNode& node);

// The first child with the title; null when none has it.
const cNode* child_titled(const cNode& node, const std::wstring& title);

// The value of a leaf of type 2, 4 or 5; nothing when the node is no leaf, has no value or has
// another type.
std::optional<std::wstring> text_of(const cNode* node);
std::optional<int32_t> int32_of(const cNode* node);
std::optional<int64_t> int64_of(const cNode* node);
// The code of a leaf of type 7.
std::optional<uint32_t> win32_code_of(const cNode* node);

} // namespace collection_test
