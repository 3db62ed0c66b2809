// settings_test_identity.h: the product answers the settings tests run with (brand 2, folders
// below the temporary folder, the company subkey "CaseloomSettingsTest").
#pragma once
#include "framework/settings/context/product_identity.h"

namespace zel::test_support {

inline constexpr const wchar_t* test_company = L"CaseloomSettingsTest";

// Installs the answers; the folders are given by the test.
void install_test_identity(const std::wstring& data_directory, const std::wstring& program_directory);

} // namespace zel::test_support
