// registry_export_contents.h: whether a registry export holds what it must.
//
// A disk full for a moment loses the writes of reg.exe made in that moment (Wine's reg.exe does
// not check them), and the export goes on after them: its head and its end are as they should
// be, and what it lost lies in its middle. So an export is read line by line and judged against
// the tree it exports (exported_tree.h):
//  - its shape, as reg.exe writes it: the byte-order mark and "Windows Registry Editor Version
//    5.00" first; each key's header line "[HKEY_...\path]" after a blank line; below it the
//    key's values, each line whole ('"name"=' or '@=', then a string closed at a line's end,
//    "dword:" and eight digits, or "hex:"/"hex(N):" bytes, continued on lines that begin with
//    two blanks after a line that ends with '\'); the blank line after the last key at the end.
//    A write lost between the pieces of a value, or cut short, leaves a line of another shape.
//  - every expected key's header, every one of its values' names below it, and a binary value
//    with as many bytes as the registry holds: a write lost whole between lines leaves a
//    well-shaped export without them.
// A tree without end (a link back into itself) has no whole export.
//
//   const zel::support_fwk::exported_key key{HKEY_CURRENT_USER, L"Software\\X", 0};
//   const auto before = zel::support_fwk::snapshot_exported_tree(key);  // just before reg.exe
//   run_reg_exe();
//   const auto judged = zel::support_fwk::judge_registry_export(path, key, before);
//   if (judged.contents != zel::support_fwk::export_contents::whole) log(judged.why);
#pragma once
#include "support/collection/exported_tree.h"

#include <string>

#include <windows.h>

namespace zel::support_fwk {

enum class export_contents {
    whole,
    cut,     // it lacks what the tree holds, or a line of it is cut; a missing file is cut too
    endless, // the tree leads back into itself
};

struct export_judgement {
    export_contents contents = export_contents::cut;
    std::wstring why; // what the export lacks, for "support.log"; empty when whole
};

// Judges the export at path of the key, whose tree's times were taken just before reg.exe began
// to write it.
export_judgement judge_registry_export(const std::wstring& path, const exported_key& key, const tree_snapshot& before);

} // namespace zel::support_fwk
