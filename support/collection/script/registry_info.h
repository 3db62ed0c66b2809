// registry_info.h: registry paths as the collection script writes them.
//
// A script path begins with the long name of a root key ("HKEY_LOCAL_MACHINE") and a
// backslash; the root names are compared exactly, case included.
//
//   std::wstring path = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora";
//   HKEY root = RegistryInfo::separateHkey(path);   // HKEY_LOCAL_MACHINE, path == L"SOFTWARE\\Velmora"
//   RegistryInfo key(L"HKEY_LOCAL_MACHINE\\...\\Winlogon\\Userinit");  // subkey ...\Winlogon, value Userinit
#pragma once
#include <string>
#include <utility>

#include <windows.h>

struct RegistryInfo {
    // The root, and the rest as a subkey; when the rest is no key but its last component names a
    // value of the key before it, subkey and value name are split there. Throws as separateHkey.
    explicit RegistryInfo(std::wstring text);

    HKEY root = nullptr;
    std::wstring subkey;
    std::wstring valueName;

    // The root key named before the first '\'; text keeps only what follows that '\'. Throws
    // zel::exceptions::error "RegistryInfo::separateHkey" with code 11 when there is no '\' and
    // code 13 for another root name; text is then unchanged.
    static HKEY separateHkey(std::wstring& text);

    // The text before its last '\' and the text after it; without a '\' the whole text and "".
    static std::pair<std::wstring, std::wstring> separateValueName(const std::wstring& text);

    // "HKEY_LOCAL_MACHINE" and "HKLM" for HKEY_LOCAL_MACHINE, and so on for the four roots; null for
    // another key.
    static const wchar_t* longName(HKEY root) noexcept;
    static const wchar_t* shortName(HKEY root) noexcept;
};
