// registry_fixture_value.h: a machine-wide registry text that a test sets for its run and puts
// back as it was (deleted again when it was missing). Take a machine_state_turn around it.
//
//   const registry_fixture_value update(L"SOFTWARE\\...\\Install", L"LastSuccessTime",
//                                       L"2023-11-14 22:13:20", KEY_WOW64_64KEY);
#pragma once
#include "framework/core/registry/registry_key.h"

#include <string>
#include <vector>

#include <windows.h>

namespace collection_test {

class registry_fixture_value {
public:
    registry_fixture_value(const std::wstring& subkey, const wchar_t* name, const std::wstring& text, REGSAM view)
        : name_(name) {
        if (key_.create(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE | view) != ERROR_SUCCESS) {
            return;
        }
        DWORD size = 0;
        if (RegQueryValueExW(key_.get(), name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            saved_.resize(size);
            existed_ = RegQueryValueExW(key_.get(), name, nullptr, &type_, saved_.data(), &size) == ERROR_SUCCESS;
        }
        set_ = RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~registry_fixture_value() {
        if (existed_) {
            RegSetValueExW(key_.get(), name_, 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
        } else if (set_) {
            RegDeleteValueW(key_.get(), name_);
        }
    }
    registry_fixture_value(const registry_fixture_value&) = delete;
    registry_fixture_value& operator=(const registry_fixture_value&) = delete;

    bool set() const { return set_; }

private:
    zel::registry::unique_key key_;
    const wchar_t* name_;
    DWORD type_ = REG_SZ;
    std::vector<BYTE> saved_;
    bool existed_ = false;
    bool set_ = false;
};

// Windows Update's time of the last installation, where the system-information job reads it.
inline constexpr const wchar_t* update_results_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\Results\\Install";

// The key of the calling thread's active keyboard layout, which holds its "Layout Text".
inline std::wstring active_layout_key() {
    wchar_t name[KL_NAMELENGTH] = {};
    GetKeyboardLayoutNameW(name);
    return std::wstring(L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\") + name;
}

} // namespace collection_test
