// settings_test_identity.h: the settings tests' process setup.
//
// The product answers: the brand from the ProductId of the test program's own version resource,
// folders given by the test, a company subkey of this process's own ("CaseloomSettingsTest_<pid>",
// so that test processes running at once never share registry keys). The store folders are
// published in the process storage as a host publishes them (the strings live for the process).
// The welcome-screen value has one fixed place for all processes: tests that touch it hold
// welcome_screen_lock.
//
//   zel::test_support::install_test_identity(folder.path() + L"\\data", folder.path() + L"\\program");
//   zel::test_support::publish_store_folders(folder.path() + L"\\ini", folder.path() + L"\\def");
#pragma once
#include "framework/settings/context/product_identity.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::test_support {

std::wstring test_company();

// Serialises the test processes that write the welcome-screen value (a named mutex).
class welcome_screen_lock {
public:
    welcome_screen_lock();
    ~welcome_screen_lock();
    welcome_screen_lock(const welcome_screen_lock&) = delete;
    welcome_screen_lock& operator=(const welcome_screen_lock&) = delete;

private:
    HANDLE mutex_;
};

// The brand the ProductId of the running program's version resource names ("velmora-av" 1,
// "ostrel-av" 2); 0 when there is none.
std::int32_t own_product_brand();

// The company subkey is this process's own unless one is given.
void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory,
                           const std::wstring& company = test_company());

void publish_store_folders(const std::wstring& ini_store, const std::wstring& def_store);

} // namespace zel::test_support
