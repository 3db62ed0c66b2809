// nimbrel_registry.cpp: the volatile flag and the persistent GUID (see nimbrel_registry.h).
#include "framework/product/nimbrel/nimbrel_registry.h"

#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/product/identity/product_info.h"

#include <cwchar>

#include <windows.h>

namespace zel::nimbrel {

// Reads two kinds of registry marks and writes none: a product's volatile flag under
// HKEY_LOCAL_MACHINE and the brand's persistent GUID under HKEY_CLASSES_ROOT. For the GUID, the
// running product's brand number selects a key name, which goes to a reader in the detail
// namespace; that reader takes the name as a parameter and so works on any key. What cannot be
// read turns into false, 0 or the caller's fallbacks.
bool is_volatile_flag_set(const std::wstring& product_id, const std::wstring& value_name) {
    const std::wstring subkey = L"SOFTWARE\\Nimbrel_Volatile\\" + product_id;
    registry::unique_key key;
    if (key.open(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The size goes in as the buffer's capacity and comes back as the length of the data. A short
    // string would also succeed with 4 bytes or fewer, hence the checks of type and size below.
    const LSTATUS status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 1;
}

const wchar_t* persistent_storage_key(int32_t brand) {
    return brand == 2 ? L"OstrelPersistentStorage" : L"VelmoraPersistentStorage";
}

namespace detail {

void read_persistent_guid_from(const wchar_t* key, std::wstring& guid, int64_t& created,
                               const std::wstring& fallback_guid, int64_t fallback_created) {
    std::wstring stored;
    if (!registry::get_string_value(HKEY_CLASSES_ROOT, key, L"GUID", stored) || stored.empty()) {
        // GUID and time are replaced as a pair. A stored GUID without a time gets 0, not the
        // fallback time, which belongs to another GUID.
        guid = fallback_guid;
        created = fallback_created;
        return;
    }
    guid = stored;
    std::wstring created_text;
    // The conversion stops at the first character that is not part of the number: "1700000000 x"
    // gives 1700000000.
    created = registry::get_string_value(HKEY_CLASSES_ROOT, key, L"GuidCreated", created_text)
                  ? _wcstoi64(created_text.c_str(), nullptr, 10)
                  : 0;
}

} // namespace detail

void read_persistent_guid(std::wstring& guid, int64_t& created, const std::wstring& fallback_guid,
                          int64_t fallback_created) {
    detail::read_persistent_guid_from(persistent_storage_key(product::get_product_info().brand), guid, created,
                                      fallback_guid, fallback_created);
}

} // namespace zel::nimbrel
