// state_test_support.h: fixtures of the installer-state and product-state tests.
//
// scratch_folder: a fresh folder under the temporary path, removed with its content.
// test_registry_key: a key of its own below HKLM\SOFTWARE\CaseloomTests, removed from both
//   registry views when created and when it goes; values are written in the chosen view.
// write_text: a whole file from bytes, its folders created.
//
//   zel::test_support::scratch_folder setup;
//   zel::test_support::write_text(setup.file(L"setup.ini"), "[Common]\nEdition=1\n");
//   zel::test_support::test_registry_key key;
//   key.set_string(L"ProgramFolder", setup.path());
#pragma once
#include "framework/core/registry/registry.h"
#include "framework/core/registry/registry_key.h"
#include "framework/core/tests/temp_test_file.h"
#include "framework/product/tests/product_fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::test_support {

class scratch_folder {
public:
    explicit scratch_folder(const std::wstring& base = temp_path()) : path_(base + unique_test_name(L"zel_state")) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

inline bool write_text(const std::wstring& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return write_file(path, text);
}

class test_registry_key {
public:
    test_registry_key() : subkey_(L"SOFTWARE\\CaseloomTests\\" + unique_test_name(L"state")) { remove(); }
    ~test_registry_key() { remove(); }
    test_registry_key(const test_registry_key&) = delete;
    test_registry_key& operator=(const test_registry_key&) = delete;

    const std::wstring& subkey() const { return subkey_; }

    bool set_string(const wchar_t* name, const std::wstring& value, REGSAM view = 0) const {
        return registry::set_string_value(HKEY_LOCAL_MACHINE, subkey_.c_str(), name, value, view);
    }
    bool set_binary(const wchar_t* name, const std::string& bytes, REGSAM view = 0) const {
        registry::unique_key key;
        return key.create(HKEY_LOCAL_MACHINE, subkey_.c_str(), KEY_SET_VALUE | view) == ERROR_SUCCESS &&
               RegSetValueExW(key.get(), name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

private:
    void remove() const {
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, subkey_.c_str(), 0);
        registry::delete_key_tree(HKEY_LOCAL_MACHINE, subkey_.c_str(), KEY_WOW64_64KEY);
    }

    std::wstring subkey_;
};

} // namespace zel::test_support
