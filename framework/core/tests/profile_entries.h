// profile_entries.h: what the system's profile functions read in an INI file, for tests that
// take them as the judge of other programs' files.
//
//   const std::vector<profile_entry> before = profile_entries(path);
//   change_the_file(path);
//   for (const profile_entry& e : before) EXPECT_EQ(profile_value(path, e.section, e.key), e.value);
#pragma once
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

// What profile_value gives for a key the profile functions do not find.
inline constexpr const wchar_t* profile_missing = L"<missing>";

struct profile_entry {
    std::wstring section;
    std::wstring key;
    std::wstring value;
};

// The names of a list the profile functions return: each ends with a null character, the list
// with an empty one (or at `length`).
std::vector<std::wstring> double_nul_list(const std::vector<wchar_t>& buffer, DWORD length);

// GetPrivateProfileStringW of the key, profile_missing when it is not found.
std::wstring profile_value(const std::wstring& path, const std::wstring& section, const std::wstring& key);

// Every key the profile functions read in the file, in every section they name and in the
// section with the empty name (the lines before the first header), with its value.
std::vector<profile_entry> profile_entries(const std::wstring& path);

} // namespace zel::test_support
