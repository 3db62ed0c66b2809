// ini_change_records.h: the change records of an ini storage, taken from the differences
// between the tree before and after a load or a write.
//
//   std::vector<ChangeRecord> records = differences(old_tree, new_tree, same_object);
//   append(records, outside_changes(before, after, L"Common", L"Language"));
#pragma once
#include "framework/core/ini/ini_file.h"
#include "framework/settings/values/accessor_base.h"

#include <functional>
#include <string>
#include <vector>

namespace zel::settings_accessor {

// Turns a dotted section path into the object a record names.
using object_naming = std::function<std::wstring(const std::wstring& section_path)>;

// Added, Changed and Removed records between two trees, in that order; Added and Changed carry
// the new text, Removed an empty value.
std::vector<ChangeRecord> differences(const ini::ini_file& before, const ini::ini_file& after,
                                      const object_naming& object_of);

void append(std::vector<ChangeRecord>& records, std::vector<ChangeRecord> more);

// Names an object by its dotted section path.
std::wstring same_object(const std::wstring& section_path);

// What other writers changed between two trees: every difference but the own key, which the
// caller reports under the names it was given.
std::vector<ChangeRecord> outside_changes(const ini::ini_file& before, const ini::ini_file& after,
                                          const std::wstring& section_path, const std::wstring& key);

// Names the keys of a removed section by the caller's object (nested sections below it joined
// with '/'); other differences, made by other writers since the last load, keep their dotted
// section path.
object_naming removed_section_objects(const std::wstring& object, const std::wstring& section_path);

} // namespace zel::settings_accessor
