// registry_key.cpp: an owned registry key handle (see registry_key.h).
#include "framework/core/registry/registry_key.h"

namespace zel::registry {

// Holds one registry key that was either opened here or borrowed from the caller, with owned_
// telling the two apart. Opening and creating both drop the held key first, and only a successful
// registry call sets owned_, so a borrowed parent never reaches RegCloseKey. After a failure the
// object is empty.
unique_key::~unique_key() {
    reset();
}

LSTATUS unique_key::open(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept {
    reset();
    if (subkey == nullptr || *subkey == L'\0') {
        // Borrowing checks neither the handle nor the access, so success here doesn't prove that
        // parent is usable.
        key_ = parent;
        return ERROR_SUCCESS;
    }
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(parent, subkey, 0, access, &opened);
    if (status == ERROR_SUCCESS) {
        key_ = opened;
        owned_ = true;
    }
    return status;
}

LSTATUS unique_key::create(HKEY parent, const wchar_t* subkey, REGSAM access, DWORD options) noexcept {
    reset();
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyExW(parent, subkey, 0, nullptr, options, access, nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) {
        key_ = created;
        owned_ = true;
    }
    return status;
}

void unique_key::reset() noexcept {
    if (owned_) {
        RegCloseKey(key_);
    }
    key_ = nullptr;
    owned_ = false;
}

} // namespace zel::registry
