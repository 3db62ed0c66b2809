// exported_tree.cpp: the keys and values a registry export must hold (see exported_tree.h).
#include "support/collection/exported_tree.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/nocase.h"
#include "support/collection/script/registry_info.h"

#include <functional>
#include <utility>
#include <vector>

namespace zel::support_fwk {

namespace {

// The registry's own limit of nesting; a walk deeper than this goes round a loop of links.
constexpr size_t deepest = 512;

// NtQueryKey's KeyNameInformation (3): the full name of the key a handle holds, the target's
// name for a handle opened through a link.
using nt_query_key = LONG(NTAPI*)(HANDLE key, int information_class, void* information, ULONG length,
                                  ULONG* result_length);

// The key's full name, folded; empty when it cannot be read.
std::wstring real_name(HKEY key) {
    static const win::optional_export<nt_query_key> query(L"ntdll.dll", "NtQueryKey");
    if (!query) {
        return {};
    }
    std::vector<ULONG> buffer(2048); // a name length, then up to some 8,000 characters
    ULONG length = 0;
    if (query.get()(key, 3, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG)), &length) < 0) {
        return {};
    }
    const auto* name = reinterpret_cast<const wchar_t*>(buffer.data() + 1);
    return nocase::fold(std::wstring_view(name, buffer[0] / sizeof(wchar_t)));
}

// Walks the tree below a key, handing each key that can be opened, with its header path and its
// last-write time, to the visit.
class tree_walk {
public:
    using visit = std::function<void(HKEY key, const std::wstring& path, const FILETIME& written)>;

    tree_walk(REGSAM view, visit on_key) : view_(view), on_key_(std::move(on_key)) {}

    bool endless() const { return endless_; }

    // Reads the open key at path and everything below it; ancestors are the real names of the
    // keys above it on the way down.
    void enter(HKEY key, const std::wstring& path, std::vector<std::wstring>& ancestors) {
        const std::wstring name = real_name(key);
        for (const std::wstring& above : ancestors) {
            if (!name.empty() && above == name) {
                endless_ = true;
            }
        }
        if (endless_ || ancestors.size() >= deepest) {
            endless_ = true;
            return;
        }
        FILETIME written{};
        if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &written) != ERROR_SUCCESS) {
            return;
        }
        on_key_(key, path, written);
        ancestors.push_back(name);
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(std::size(subkey_name_));
            if (RegEnumKeyExW(key, index, subkey_name_, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break; // the last one, or a tree changing under the walk: what is left is not expected
            }
            const std::wstring child_name(subkey_name_, length);
            registry::unique_key child;
            if (child.open(key, child_name.c_str(), KEY_READ | view_) == ERROR_SUCCESS) {
                enter(child.get(), path + L"\\" + child_name, ancestors);
            }
            if (endless_) {
                break;
            }
        }
        ancestors.pop_back();
    }

private:
    REGSAM view_;
    visit on_key_;
    bool endless_ = false;
    wchar_t subkey_name_[256] = {}; // the longest key name the registry allows, and its end
};

// Walks the exported tree from its top; false when the top cannot be opened.
bool walk_exported_tree(const exported_key& key, tree_walk& walk) {
    const wchar_t* root_name = RegistryInfo::longName(key.root);
    registry::unique_key top;
    if (root_name == nullptr || top.open(key.root, key.subkey.c_str(), KEY_READ | key.view) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<std::wstring> ancestors;
    walk.enter(top.get(), std::wstring(root_name) + L"\\" + key.subkey, ancestors);
    return true;
}

// The key's values, by folded name, with their sizes.
void read_values(HKEY key, std::vector<wchar_t>& name, expected_key& expected) {
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        expected_value value;
        if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, &value.size) != ERROR_SUCCESS) {
            break;
        }
        expected.values[nocase::fold(std::wstring_view(name.data(), length))] = value;
    }
}

} // namespace

tree_snapshot snapshot_exported_tree(const exported_key& key) {
    tree_snapshot snapshot;
    tree_walk walk(key.view, [&](HKEY, const std::wstring& path, const FILETIME& written) {
        snapshot.written[nocase::fold(path)] = written;
    });
    walk_exported_tree(key, walk);
    snapshot.endless = walk.endless();
    return snapshot;
}

exported_tree read_exported_tree(const exported_key& key, const tree_snapshot& before) {
    exported_tree tree;
    std::vector<wchar_t> value_name(16384); // the longest value name, and its end
    tree_walk walk(key.view, [&](HKEY opened, const std::wstring& path, const FILETIME& written) {
        std::wstring folded = nocase::fold(path);
        const auto then = before.written.find(folded);
        if (then == before.written.end() || CompareFileTime(&then->second, &written) != 0) {
            return; // made or written while reg.exe ran
        }
        expected_key& expected = tree.keys[std::move(folded)];
        expected.path = path;
        read_values(opened, value_name, expected);
    });
    walk_exported_tree(key, walk);
    tree.endless = walk.endless();
    return tree;
}

} // namespace zel::support_fwk
