// exported_tree.h: the keys and values a registry export must hold, read from the registry.
//
// reg.exe exports a key with every key below it, following registry links as any opening of a
// key does. The tree is read twice, in the view of the export: its keys' last-write times just
// before reg.exe starts (snapshot_exported_tree), and what the registry still holds of it once
// the export ended (read_exported_tree). Only keys whose last-write time is the same at both
// readings are expected in the export, each with the names and sizes of its values: such a key
// was as it is now through the whole export (writing a value or adding or removing a subkey
// touches a key). A key written in between (by the product, or by anyone) may have been made or
// changed while reg.exe ran, and is no evidence either way; a key gone by the end is not
// expected. Both times come from the registry's own clock and are only compared with each
// other: the clock of this process (which may be set back or forward) plays no part.
//
// A tree that leads back into itself (a link to a key above it) has no end: reg.exe follows it
// until it crashes, and no export of it can be whole. The walk tells such a tree by the key a
// link opens, which is one it has already entered on its way down, or by a depth past the
// registry's own limit of 512 levels.
//
//   const zel::support_fwk::tree_snapshot before = zel::support_fwk::snapshot_exported_tree(key);
//   if (before.endless) { /* no export can be whole: do not run reg.exe */ }
//   run_reg_exe();
//   const zel::support_fwk::exported_tree tree = zel::support_fwk::read_exported_tree(key, before);
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include <windows.h>

namespace zel::support_fwk {

// A key as reg.exe is asked to export it: its root, its path below the root as given, its view
// (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY).
struct exported_key {
    HKEY root = nullptr;
    std::wstring subkey;
    REGSAM view = 0;
};

struct expected_value {
    DWORD size = 0;
};

// A key the export must hold, with its values by folded name (nocase::fold; "" is the default
// value).
struct expected_key {
    std::wstring path; // as the export's header names it, "HKEY_...\\subkey\\..."
    std::unordered_map<std::wstring, expected_value> values;
};

struct exported_tree {
    bool endless = false;
    // By the folded header path.
    std::unordered_map<std::wstring, expected_key> keys;
};

// The last-write times of a tree's keys as the registry keeps them, by folded header path.
struct tree_snapshot {
    bool endless = false;
    std::unordered_map<std::wstring, FILETIME> written;
};

// The tree's last-write times now. A key that is gone, or cannot be opened, has none, nor has
// anything below it.
tree_snapshot snapshot_exported_tree(const exported_key& key);

// The expected part of the tree below the key: the keys whose last-write time is still the one
// the snapshot holds.
exported_tree read_exported_tree(const exported_key& key, const tree_snapshot& before);

} // namespace zel::support_fwk
