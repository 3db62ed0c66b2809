// exported_tree.cpp: the keys and values a registry export must hold (see exported_tree.h).
#include "support/collection/exported_tree.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/text/nocase.h"
#include "support/collection/script/registry_info.h"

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

class tree_walk {
public:
    tree_walk(REGSAM view, const FILETIME& started) : view_(view), started_(started) {}

    exported_tree take() { return std::move(tree_); }

    // Reads the open key at path and everything below it; ancestors are the real names of the
    // keys above it on the way down.
    void enter(HKEY key, const std::wstring& path, std::vector<std::wstring>& ancestors) {
        const std::wstring name = real_name(key);
        for (const std::wstring& above : ancestors) {
            if (!name.empty() && above == name) {
                tree_.endless = true;
            }
        }
        if (tree_.endless || ancestors.size() >= deepest) {
            tree_.endless = true;
            return;
        }
        FILETIME written{};
        if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &written) != ERROR_SUCCESS) {
            return;
        }
        if (CompareFileTime(&written, &started_) < 0) {
            expect(key, path);
        }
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
            if (tree_.endless) {
                break;
            }
        }
        ancestors.pop_back();
    }

private:
    void expect(HKEY key, const std::wstring& path) {
        expected_key& expected = tree_.keys[nocase::fold(path)];
        expected.path = path;
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(value_name_.size());
            expected_value value;
            if (RegEnumValueW(key, index, value_name_.data(), &length, nullptr, nullptr, nullptr, &value.size) !=
                ERROR_SUCCESS) {
                break;
            }
            expected.values[nocase::fold(std::wstring_view(value_name_.data(), length))] = value;
        }
    }

    REGSAM view_;
    FILETIME started_;
    exported_tree tree_;
    wchar_t subkey_name_[256] = {};            // the longest key name the registry allows, and its end
    std::vector<wchar_t> value_name_ = std::vector<wchar_t>(16384); // the longest value name, and its end
};

} // namespace

exported_tree read_exported_tree(const exported_key& key, const FILETIME& started) {
    const wchar_t* root_name = RegistryInfo::longName(key.root);
    registry::unique_key top;
    if (root_name == nullptr || top.open(key.root, key.subkey.c_str(), KEY_READ | key.view) != ERROR_SUCCESS) {
        return {};
    }
    tree_walk walk(key.view, started);
    std::vector<std::wstring> ancestors;
    walk.enter(top.get(), std::wstring(root_name) + L"\\" + key.subkey, ancestors);
    return walk.take();
}

} // namespace zel::support_fwk
