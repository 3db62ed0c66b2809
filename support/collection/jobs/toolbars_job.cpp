// toolbars_job.cpp: the browser's toolbars in the report tree (see toolbars_job.h).
#include "support/collection/jobs/toolbars_job.h"

#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/registry/registry_key.h"

#include <array>
#include <string>
#include <string_view>

namespace zel::support_fwk {

namespace {

constexpr DWORD default_value_bytes = 256;

// The key's default value as text, whatever its registry type: the bytes read, up to the first
// NUL, so a value stored without terminator is never read past its end.
void set_default_text(cLeaf& leaf, HKEY key) {
    std::array<wchar_t, default_value_bytes / sizeof(wchar_t)> text{};
    DWORD size = default_value_bytes;
    if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return;
    }
    const std::wstring_view read(text.data(), std::min<size_t>(size / sizeof(wchar_t), text.size()));
    leaf.setText(read.substr(0, read.find(L'\0')));
}

} // namespace

int internetBrowsersToolbars(cNode* parent, const toolbar_keys& keys) {
    if (parent == nullptr || tree::add_folder(parent, L"Internet Explorer") == nullptr) {
        return 0;
    }
    registry::unique_key toolbars;
    const LSTATUS opened = toolbars.open(HKEY_LOCAL_MACHINE, keys.toolbars, KEY_READ);
    parent->setStatus(opened);
    if (opened != ERROR_SUCCESS) {
        return 1;
    }
    DWORD values = 0;
    if (RegQueryInfoKeyW(toolbars.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    for (DWORD index = 0; index < values; ++index) {
        std::array<wchar_t, 256> name{};
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(toolbars.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            continue;
        }
        const std::wstring class_key = std::wstring(keys.classes) + L"\\" + name.data();
        registry::unique_key registered;
        if (registered.open(HKEY_LOCAL_MACHINE, class_key.c_str(), KEY_READ) != ERROR_SUCCESS) {
            continue;
        }
        if (cLeaf* leaf = tree::add_leaf(parent, name.data())) {
            set_default_text(*leaf, registered.get());
        }
    }
    return 1;
}

} // namespace zel::support_fwk
