// settings_file_name.h: the file name of the product's settings INI in its data folder.
//
// Velmora (brand 1) keeps its settings in "velmora5.ini", every other brand in "settings.ini".
// The name follows the running product's brand and is built once per process.
//
//   std::wstring path = zel::files::path_combine(zel::rigwell::GetDataDirectory(),
//                                                zel::settings::GetSettingsFileName());
#pragma once
#include <cstdint>
#include <string>

namespace zel::settings {

const std::wstring& GetSettingsFileName();

// The name for a brand number.
std::wstring settings_file_name(int32_t brand);

} // namespace zel::settings
