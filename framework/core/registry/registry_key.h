// registry_key.h: an owned registry key handle, closed when the owner goes.
//
// Opening a subkey of a caller's key: with an empty subkey the caller's key itself is used and
// never closed by this owner.
//
//   zel::registry::unique_key key;
//   const LSTATUS status = key.open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", KEY_QUERY_VALUE);
//   if (status != ERROR_SUCCESS) return status;
//   RegQueryValueExW(key.get(), ...);
#pragma once
#include <windows.h>

namespace zel::registry {

class unique_key {
public:
    unique_key() noexcept = default;
    ~unique_key();
    unique_key(const unique_key&) = delete;
    unique_key& operator=(const unique_key&) = delete;

    // Opens the subkey of parent with the access (an empty or null subkey borrows parent);
    // returns the registry status. Any key held before is closed first.
    LSTATUS open(HKEY parent, const wchar_t* subkey, REGSAM access) noexcept;

    // Opens the subkey of parent, creating it when missing (no class, default security, with the
    // options: non-volatile unless told otherwise; REG_OPTION_CREATE_LINK makes a link); an empty
    // subkey opens parent itself. Returns the registry status. Any key held before is closed
    // first.
    LSTATUS create(HKEY parent, const wchar_t* subkey, REGSAM access,
                   DWORD options = REG_OPTION_NON_VOLATILE) noexcept;

    HKEY get() const noexcept { return key_; }
    void reset() noexcept;

private:
    HKEY key_ = nullptr;
    bool owned_ = false;
};

} // namespace zel::registry
