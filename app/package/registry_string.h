// registry_string.h: one text value of the local machine's registry, into a fixed buffer.
//
//   wchar_t folder[zel::app::registry_string_capacity];
//   if (zel::app::read_registry_string(L"SOFTWARE\\Velmora Software\\Velmora", L"DataFolder", folder) == 0) ...
#pragma once
#include <cstdint>

namespace zel::app {

inline constexpr uint32_t registry_string_capacity = 260;

// Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded) of HKEY_LOCAL_MACHINE\subkey into buffer
// (registry_string_capacity characters, always terminated). Returns 0, or the registry's code
// (2 missing, 234 longer than the buffer), 1629 for another value type, 8 without a buffer.
uint32_t read_registry_string(const wchar_t* subkey, const wchar_t* value_name, wchar_t* buffer);

} // namespace zel::app
