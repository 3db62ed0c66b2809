// registry_store.h: settings of store type 3, read and written straight in the registry.
//
// A location is a store string, a section (the key path below the store's base key, '/' or '\'
// between levels) and a key (the value name). The store strings, compared exactly:
// "LocalMachine" (HKLM\SOFTWARE\<company subkey>), "CurrentUser" (HKCU\<company subkey>) and
// "ControlSet" (HKLM\SYSTEM\CurrentControlSet); any other throws property_error 87 "Invalid
// registry store string". Keys open in the process's default view (a 32-bit process's
// HKLM\SOFTWARE keys live under Wow6432Node). Results are Win32 codes: 0, 3 for a missing key or
// value, 13 for a value of another type, or the registry's own code; failed reads leave the
// output alone.
//
//   DWORD value = 0;
//   zel::settings::registry_store::ReadInt32(L"ControlSet", L"Services/zelSP/Parameters", L"WelcomeScreen", value);
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::settings::registry_store {

struct location {
    HKEY root;
    std::wstring key_path;
};

// The root and key path of (store string, section).
location Locate(const std::wstring& store, const std::wstring& section);

std::uint32_t ReadInt32(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                        std::int32_t& value);
std::uint32_t ReadInt64(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                        std::int64_t& value);
std::uint32_t ReadString(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::wstring& value);

// Writes create missing keys and never delete anything.
std::uint32_t WriteInt32(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::int32_t value);
std::uint32_t WriteInt64(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                         std::int64_t value);
std::uint32_t WriteString(const std::wstring& store, const std::wstring& section, const std::wstring& key,
                          const std::wstring& value);

// One value; with an empty key the section's key with all its subkeys. A section that names no
// key below the base key (empty, or separators only) is refused with 87 before anything is opened.
std::uint32_t Remove(const std::wstring& store, const std::wstring& section, const std::wstring& key);

} // namespace zel::settings::registry_store
