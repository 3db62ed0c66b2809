// registry_store.cpp: the registry settings store (see registry_store.h).
#include "framework/settings/registry/registry_store.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/settings/context/product_identity.h"
#include "framework/settings/paths/property_error.h"

#include <algorithm>

namespace zel::settings::registry_store {

namespace {

// A missing key or value is "not found" (3) for the settings callers.
std::uint32_t result_of(bool succeeded) {
    if (succeeded) {
        return ERROR_SUCCESS;
    }
    // Read first, before another API call can replace the code; the registry helpers must
    // therefore leave their failure in the thread's last error.
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code;
}

// Both calls here return their status directly, so it is passed on as it is and does not go
// through result_of. The size counts bytes.
std::uint32_t write_raw(const std::wstring& store, const std::wstring& section, const std::wstring& key, DWORD type,
                        const void* bytes, DWORD size) {
    const location where = Locate(store, section);
    registry::unique_key opened;
    const LSTATUS created = opened.create(where.root, where.key_path.c_str(), KEY_SET_VALUE);
    if (created != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(created);
    }
    return static_cast<std::uint32_t>(
        RegSetValueExW(opened.get(), key.c_str(), 0, type, static_cast<const BYTE*>(bytes), size));
}

} // namespace

// Turns a store name, compared with exact case, and a section into a root key and a subkey path.
// For "ControlSet" and "Services/Foo" the path is "SYSTEM\CurrentControlSet\Services\Foo".
location Locate(const std::wstring& store, const std::wstring& section) {
    location where{};
    std::wstring base;
    if (store == L"LocalMachine") {
        where.root = HKEY_LOCAL_MACHINE;
        base = L"SOFTWARE\\" + GetCompanyRegistrySubkey();
    } else if (store == L"CurrentUser") {
        where.root = HKEY_CURRENT_USER;
        base = GetCompanyRegistrySubkey();
    } else if (store == L"ControlSet") {
        where.root = HKEY_LOCAL_MACHINE;
        base = L"SYSTEM\\CurrentControlSet";
    } else {
        // An unknown store throws instead of returning a code, so callers of the read, write and
        // remove functions must expect both kinds of failure.
        throw exceptions::property_error(87, "Invalid registry store string");
    }
    where.key_path = base + L"\\" + section;
    // Sections nest with "/", but the registry separates keys with a backslash only and would take
    // "Common/Net" as the name of a single key.
    std::replace(where.key_path.begin(), where.key_path.end(), L'/', L'\\');
    return where;
}

// The output changes only on success, so a default the caller put there beforehand survives a
// missing value.
std::uint32_t ReadInt32(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                        std::int32_t& value) {
    const location where = Locate(store, section);
    DWORD read = 0;
    const std::uint32_t result =
        result_of(registry::get_dword_value(where.root, where.key_path.c_str(), key.c_str(), read));
    if (result == ERROR_SUCCESS) {
        // The stored bits are reinterpreted as signed: 0xFFFFFFFF reads as -1, the counterpart of
        // the cast in WriteInt32.
        value = static_cast<std::int32_t>(read);
    }
    return result;
}

std::uint32_t ReadInt64(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                        std::int64_t& value) {
    const location where = Locate(store, section);
    std::uint64_t read = 0;
    const std::uint32_t result =
        result_of(registry::get_qword_value(where.root, where.key_path.c_str(), key.c_str(), read));
    if (result == ERROR_SUCCESS) {
        value = static_cast<std::int64_t>(read);
    }
    return result;
}

std::uint32_t ReadString(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::wstring& value) {
    const location where = Locate(store, section);
    // Reading into a local keeps a failed or partial read away from the caller's string.
    std::wstring read;
    const std::uint32_t result =
        result_of(registry::get_string_value(where.root, where.key_path.c_str(), key.c_str(), read));
    if (result == ERROR_SUCCESS) {
        value = std::move(read);
    }
    return result;
}

std::uint32_t WriteInt32(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::int32_t value) {
    // Conversion to unsigned is modulo 2^32, so -1 is stored as 0xFFFFFFFF and negative values
    // survive the round trip.
    const DWORD bytes = static_cast<DWORD>(value);
    return write_raw(store, section, key, REG_DWORD, &bytes, sizeof(bytes));
}

std::uint32_t WriteInt64(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::int64_t value) {
    // The same round trip in 64 bits; the value occupies eight bytes as REG_QWORD, which is what
    // ReadInt64 asks for.
    const std::uint64_t bytes = static_cast<std::uint64_t>(value);
    return write_raw(store, section, key, REG_QWORD, &bytes, sizeof(bytes));
}

std::uint32_t WriteString(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                          const std::wstring& value) {
    const location where = Locate(store, section);
    // This helper reports success as a bool, unlike write_raw, so its failure code comes from the
    // last error and file-not-found becomes 3.
    return result_of(registry::set_string_value(where.root, where.key_path.c_str(), key.c_str(), value));
}

// A non-empty key removes that one value; an empty key removes the section's key with everything
// below it. The store name is resolved first, so an unknown one throws even when the section is
// empty.
std::uint32_t Remove(const std::wstring& store, const std::wstring& section, const std::wstring& key) {
    // Without a section the key path is the base key itself, which holds every product's keys of
    // the company (or the whole control set): a removal never reaches up to it.
    const location where = Locate(store, section);
    // Sections made only of separators, such as "/" or "//", count as empty too, since they name
    // no key below the base.
    if (section.find_first_not_of(L"/\\") == std::wstring::npos) {
        return ERROR_INVALID_PARAMETER;
    }
    // Because an empty key stands for the whole section, a key's unnamed default value cannot be
    // removed on its own through this function.
    if (key.empty()) {
        return result_of(registry::delete_key_tree(where.root, where.key_path.c_str()));
    }
    return result_of(registry::delete_value(where.root, where.key_path.c_str(), key.c_str()));
}

} // namespace zel::settings::registry_store
