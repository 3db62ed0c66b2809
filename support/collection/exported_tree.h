// exported_tree.h: the keys and values a registry export must hold, read from the registry.
//
// reg.exe exports a key with every key below it, following registry links as any opening of a
// key does. The tree is read the same way, in the view of the export, after the export ended:
// what the registry still holds of it. Only keys last written before the export began are
// expected in it, each with the names and sizes of its values: such a key existed as it
// is now through the whole export (writing a value or adding a subkey touches a key). A key
// written since may have been made or changed while reg.exe ran, and is no evidence either way.
//
// A tree that leads back into itself (a link to a key above it) has no end: reg.exe follows it
// until it crashes, and no export of it can be whole. The walk tells such a tree by the key a
// link opens, which is one it has already entered on its way down, or by a depth past the
// registry's own limit of 512 levels.
//
//   const zel::support_fwk::exported_tree tree = zel::support_fwk::read_exported_tree(key, started);
//   if (tree.endless) { /* no export can be whole */ }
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

// The expected part of the tree below the key, keys last written before started (a system
// time). A key that is gone, or cannot be opened, is not expected, nor is anything below it.
exported_tree read_exported_tree(const exported_key& key, const FILETIME& started);

} // namespace zel::support_fwk
