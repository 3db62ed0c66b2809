// settings_test_identity.h: the settings tests' process setup.
//
// The product answers: the brand from the ProductId of the test program's own version resource,
// folders given by the test, the company subkey "CaseloomSettingsTest". The store folders are
// published in the process storage as a host publishes them (the strings live for the process).
//
//   zel::test_support::install_test_identity(folder.path() + L"\\data", folder.path() + L"\\program");
//   zel::test_support::publish_store_folders(folder.path() + L"\\ini", folder.path() + L"\\def");
#pragma once
#include "framework/settings/context/product_identity.h"

#include <cstdint>
#include <string>

namespace zel::test_support {

inline constexpr const wchar_t* test_company = L"CaseloomSettingsTest";

// The ProductId of the running program's version resource as a number.
std::int32_t own_product_brand();

void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory);

void publish_store_folders(const std::wstring& ini_store, const std::wstring& def_store);

} // namespace zel::test_support
