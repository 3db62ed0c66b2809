// tree_leaves.h: adding titled folders and typed leaves to the report tree from a job.
//
// A job's node that cannot be allocated is left out instead of ending the job: the add
// functions return null then (and the value setters do nothing), so a job decides itself
// whether a missing folder ends it. Narrow texts are widened as a "%S" argument is.
//
//   cFolder* times = zel::support_fwk::tree::add_folder(parent, L"Times");
//   if (times == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
//   zel::support_fwk::tree::add_int32(times, L"Build number", 19045);
#pragma once
#include "support/collection/report/report_folder.h"
#include "support/collection/report/report_leaf.h"

#include <cstdint>
#include <string_view>

namespace zel::support_fwk::tree {

// The new last child of parent, titled; null when it could not be allocated.
cFolder* add_folder(cNode* parent, const wchar_t* title) noexcept;
// A leaf without value; null when it could not be allocated.
cLeaf* add_leaf(cNode* parent, const wchar_t* title) noexcept;

void add_text(cNode* parent, const wchar_t* title, std::wstring_view text) noexcept;
void add_narrow_text(cNode* parent, const wchar_t* title, const char* text) noexcept;
void add_int32(cNode* parent, const wchar_t* title, int32_t number) noexcept;
void add_int64(cNode* parent, const wchar_t* title, int64_t number) noexcept;

} // namespace zel::support_fwk::tree
