// ini_change_records.cpp: change records between INI trees (see ini_change_records.h).
#include "framework/settings/storages/ini_change_records.h"

#include "framework/core/ini/ini_tree_diff.h"
#include "framework/core/text/nocase.h"

#include <algorithm>
#include <iterator>

namespace zel::settings_accessor {

namespace {

// Turns the differences between two INI trees into a flat list of change records. The tree
// comparison fills one list per kind of change, and each list is converted with a naming callback
// that decides which object a record names. The two naming functions supply such callbacks, and
// the outside-change filter runs the same comparison and then drops one key. No state is kept
// between calls.
void append_records(std::vector<ChangeRecord>& records, ChangeType type, const std::vector<ini::diff_entry>& entries,
                    const object_naming& object_of) {
    for (const ini::diff_entry& entry : entries) {
        settings_lite::Value value;
        if (type != ChangeType::Removed) {
            value = settings_lite::Value(entry.second_value);
        }
        records.push_back({type, object_of(entry.section_path), entry.key, std::move(value)});
    }
}

} // namespace

std::vector<ChangeRecord> differences(const ini::ini_file& before, const ini::ini_file& after,
                                      const object_naming& object_of) {
    std::vector<ini::diff_entry> removed;
    std::vector<ini::diff_entry> changed;
    std::vector<ini::diff_entry> added;
    // The diff takes its lists as removed, changed, added, while the records below are appended
    // added first; the two orders are independent.
    ini::tree_diff(before.root(), after.root()).diff(&removed, &changed, &added);
    std::vector<ChangeRecord> records;
    append_records(records, ChangeType::Added, added, object_of);
    append_records(records, ChangeType::Changed, changed, object_of);
    append_records(records, ChangeType::Removed, removed, object_of);
    return records;
}

void append(std::vector<ChangeRecord>& records, std::vector<ChangeRecord> more) {
    records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::wstring same_object(const std::wstring& section_path) {
    return section_path;
}

std::vector<ChangeRecord> outside_changes(const ini::ini_file& before, const ini::ini_file& after,
                                          const std::wstring& section_path, const std::wstring& key) {
    std::vector<ChangeRecord> records = differences(before, after, same_object);
    // The match ignores case and needs the dotted section path, because same_object leaves paths
    // dotted: "A/B" would not match a record for "A.B".
    std::erase_if(records, [&](const ChangeRecord& record) {
        return nocase::compare(record.object, section_path) == 0 && nocase::compare(record.key, key) == 0;
    });
    return records;
}

// Both strings are captured by copy, so the returned function may outlive the arguments.
object_naming removed_section_objects(const std::wstring& object, const std::wstring& section_path) {
    return [object, section_path](const std::wstring& changed_path) {
        // The prefix must end at the end of the path or at a dot: section "A" covers "a" and
        // "A.B", but not "AB".
        const bool inside =
            changed_path.size() >= section_path.size() &&
            nocase::compare(std::wstring_view(changed_path).substr(0, section_path.size()), section_path) == 0 &&
            (changed_path.size() == section_path.size() || changed_path[section_path.size()] == L'.');
        if (!inside) {
            return changed_path;
        }
        // With object "a" and section "A", the path "A.B" leaves ".B", which becomes "/B" and
        // gives "a/B". The section itself leaves nothing and gives "a".
        std::wstring rest = changed_path.substr(section_path.size());
        std::replace(rest.begin(), rest.end(), L'.', L'/');
        return object + rest;
    };
}

} // namespace zel::settings_accessor
