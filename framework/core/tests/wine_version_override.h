// wine_version_override.h: Wine's Windows version for one executable name, for tests.
//
// Wine reports the version set in HKCU\Software\Wine\AppDefaults\<exe name>\Version to that
// executable only; a test copies its own executable under a new name, sets the version for that
// name and runs the copy as a child. The key goes again with the owner.
//
//   const wine_version_override version(L"locks_win81.exe", L"win81");
//   ASSERT_EQ(version.status(), ERROR_SUCCESS);
#pragma once
#include <string>

#include <windows.h>

namespace zel::test_support {

class wine_version_override {
public:
    wine_version_override(const std::wstring& exe_name, const std::wstring& version)
        : key_(L"Software\\Wine\\AppDefaults\\" + exe_name),
          status_(RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                                  static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)))) {}
    ~wine_version_override() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    wine_version_override(const wine_version_override&) = delete;
    wine_version_override& operator=(const wine_version_override&) = delete;

    LSTATUS status() const { return status_; }
    const std::wstring& key() const { return key_; }

private:
    std::wstring key_;
    LSTATUS status_;
};

} // namespace zel::test_support
