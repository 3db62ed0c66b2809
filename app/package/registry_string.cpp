// registry_string.cpp: one text value of the local machine's registry.
#include "app/package/registry_string.h"

#include "framework/core/registry/registry_key.h"

#include <windows.h>

namespace zel::app {

namespace {

bool is_text(DWORD type) noexcept {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

} // namespace

uint32_t read_registry_string(const wchar_t* subkey, const wchar_t* value_name, wchar_t* buffer) {
    registry::unique_key key;
    LSTATUS status = key.open(HKEY_LOCAL_MACHINE, subkey, KEY_QUERY_VALUE);
    if (status != ERROR_SUCCESS) {
        return static_cast<uint32_t>(status);
    }
    DWORD type = 0;
    DWORD size = 0;
    // Asking without a data pointer gets the type alone, so a missing or non-text value is
    // reported before the buffer matters.
    status = RegQueryValueExW(key.get(), value_name, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        return static_cast<uint32_t>(status);
    }
    if (!is_text(type)) {
        return ERROR_DATATYPE_MISMATCH;
    }
    // With a null pointer the next query would succeed without data, and the terminator would be
    // written through null.
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    size = registry_string_capacity * sizeof(wchar_t);
    status = RegQueryValueExW(key.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS) {
        return static_cast<uint32_t>(status);
    }
    // Another program may replace the value between the two queries.
    if (!is_text(type)) {
        return ERROR_DATATYPE_MISMATCH;
    }
    // Registry text may be stored unterminated: "abc" in 6 bytes puts the zero at index 3, while a
    // full 520 bytes give 260, held to index 259.
    const DWORD characters = size / sizeof(wchar_t);
    buffer[characters < registry_string_capacity ? characters : registry_string_capacity - 1] = L'\0';
    return 0;
}

} // namespace zel::app
