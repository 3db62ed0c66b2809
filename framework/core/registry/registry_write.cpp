// registry_write.cpp: writing and deleting registry values and keys (see registry.h).
#include "framework/core/registry/registry.h"

#include "framework/core/modules/optional_export.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/registry/registry_status.h"

namespace zel::registry {

namespace {

using detail::report;

// Deletes registry values and whole key trees and writes string values, in the view given by the
// caller's REGSAM flag. Each public function checks its arguments, opens or creates the subkey
// with the one right it needs plus the view, and hands the status to report, which sets the last
// error and returns true on success. Both deletions refuse a null or empty subkey, so neither can
// act on the passed key itself.
bool names_nothing(const wchar_t* subkey) noexcept {
    return subkey == nullptr || *subkey == L'\0';
}

// RegDeleteKeyExW (Vista and 64-bit XP) reaches either view; elsewhere there is only one view.
LSTATUS delete_single_key(HKEY parent, const wchar_t* subkey, REGSAM view) {
    using delete_key_ex_fn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    static const win::optional_export<delete_key_ex_fn> delete_key_ex(L"advapi32", "RegDeleteKeyExW");
    // RegDeleteKeyW has no view parameter, so the fallback drops it. Both functions refuse a key
    // that still has subkeys, so delete_tree empties it first.
    return delete_key_ex ? delete_key_ex.get()(parent, subkey, view, 0) : RegDeleteKeyW(parent, subkey);
}

// Works depth first: for A\B\C it deletes C, then B, then A. The first failure ends the walk, and
// keys already deleted stay deleted.
LSTATUS delete_tree(HKEY parent, const wchar_t* subkey, REGSAM view) {
    unique_key key;
    LSTATUS status = key.open(parent, subkey, KEY_ENUMERATE_SUB_KEYS | view);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Always take the first child: each deletion shifts the others down.
    for (;;) {
        // A key name has at most 255 characters, so 256 leaves room for the NUL.
        wchar_t child[256] = {};
        status = RegEnumKeyW(key.get(), 0, child, 256);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        status = delete_tree(key.get(), child, view);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return delete_single_key(parent, subkey, view);
}

} // namespace

bool delete_key_tree(HKEY key, const wchar_t* subkey, REGSAM view) {
    if (key == nullptr || names_nothing(subkey)) {
        return report(ERROR_INVALID_PARAMETER);
    }
    return report(delete_tree(key, subkey, view));
}

bool delete_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, REGSAM view) {
    if (key == nullptr || names_nothing(subkey)) {
        return report(ERROR_INVALID_PARAMETER);
    }
    unique_key opened;
    const LSTATUS status = opened.open(key, subkey, KEY_SET_VALUE | view);
    return report(status == ERROR_SUCCESS ? RegDeleteValueW(opened.get(), value_name) : status);
}

bool set_string_value(HKEY key, const wchar_t* subkey, const wchar_t* value_name, const std::wstring& value,
                      REGSAM view) {
    // Unlike the deletions, this passes an empty subkey on to create.
    if (key == nullptr || subkey == nullptr) {
        return report(ERROR_INVALID_PARAMETER);
    }
    unique_key created;
    if (const LSTATUS status = created.create(key, subkey, KEY_SET_VALUE | view); status != ERROR_SUCCESS) {
        return report(status);
    }
    // Up to the first NUL, then exactly one NUL.
    const std::wstring stored(value.c_str());
    // REG_SZ sizes are in bytes and include the NUL: "ab" gives (2 + 1) * 2 = 6.
    const auto bytes = static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t));
    return report(RegSetValueExW(created.get(), value_name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(stored.c_str()), bytes));
}

} // namespace zel::registry
