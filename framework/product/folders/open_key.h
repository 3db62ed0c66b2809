// open_key.h: opening a registry key of the machine or the user, with a failure as an exception.
//
//   zel::registry::unique_key key;
//   zel::registry::open_key(false, zel::rigwell::GetCompanyRegistrySubkey(), KEY_READ, key);
#pragma once
#include "framework/core/registry/registry_key.h"

#include <string>

#include <windows.h>

namespace zel::registry {

// Opens subkey of HKEY_CURRENT_USER (current_user) or HKEY_LOCAL_MACHINE into key. A failure
// throws zel::exceptions::error with the registry status and "Unable to open registry key
// '0x<root handle>\<subkey>'!".
void open_key(bool current_user, const std::wstring& subkey, REGSAM access, unique_key& key);

} // namespace zel::registry
