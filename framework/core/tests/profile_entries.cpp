// profile_entries.cpp: the profile functions' reading of a file (see profile_entries.h).
#include "framework/core/tests/profile_entries.h"

namespace zel::test_support {

// Reads an INI file through the Windows profile functions: the section names first, then the key
// names of each section, then each key's value. The same splitter decodes both name lists, copying
// the names out so that one buffer can serve every query.
std::vector<std::wstring> double_nul_list(const std::vector<wchar_t>& buffer, DWORD length) {
    std::vector<std::wstring> items;
    // For "a", null, "bc", null and length 5, `at` goes 0, 2, 5: the length ends the loop after
    // two names.
    for (DWORD at = 0; at < length && buffer[at] != 0;) {
        items.emplace_back(&buffer[at]);
        at += static_cast<DWORD>(items.back().size()) + 1;
    }
    return items;
}

std::wstring profile_value(const std::wstring& path, const std::wstring& section, const std::wstring& key) {
    std::vector<wchar_t> value(4096);
    const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), profile_missing, value.data(),
                                                  static_cast<DWORD>(value.size()), path.c_str());
    return std::wstring(value.data(), length);
}

std::vector<profile_entry> profile_entries(const std::wstring& path) {
    std::vector<wchar_t> buffer(65536);
    const DWORD names_length =
        GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::vector<std::wstring> sections = double_nul_list(buffer, names_length);
    sections.emplace_back();
    std::vector<profile_entry> entries;
    for (const std::wstring& section : sections) {
        // A null key name asks for the section's key names instead of a value.
        const DWORD keys_length = GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer.data(),
                                                           static_cast<DWORD>(buffer.size()), path.c_str());
        for (const std::wstring& key : double_nul_list(buffer, keys_length)) {
            entries.push_back({section, key, profile_value(path, section, key)});
        }
    }
    return entries;
}

} // namespace zel::test_support
