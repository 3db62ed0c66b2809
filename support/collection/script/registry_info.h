// registry_info.h: registry paths as the collection script writes them.
//
// A script path begins with the long name of a root key ("HKEY_LOCAL_MACHINE") and a
// backslash; the root names are compared exactly, case included.
//
//   std::wstring path = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora";
//   HKEY root = RegistryInfo::separateHkey(path);   // HKEY_LOCAL_MACHINE, path == L"SOFTWARE\\Velmora"
#pragma once
#include <string>

#include <windows.h>

struct RegistryInfo {
    // The root key named before the first '\'; text keeps only what follows that '\'. Throws
    // zel::exceptions::error "RegistryInfo::separateHkey" with code 11 when there is no '\' and
    // code 13 for another root name; text is then unchanged.
    static HKEY separateHkey(std::wstring& text);
};
