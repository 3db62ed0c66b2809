// settings_config.h: zel::settings::SettingsConfig, the settings configuration a hosting process
// publishes in the process storage: the ini and definition store folders and the product
// plug-in's load and unload functions.
//
// Entries (all optional, read-only here):
//   "zel::settings::SettingsConfig::Lock"          zel::threading::critical_section*, made on first use
//   "zel::settings::SettingsConfig::StorePathIni"  const wchar_t*
//   "zel::settings::SettingsConfig::StorePathDef"  const wchar_t*
//   "zel::settings::SettingsConfig::ProductPluginLibLoadFn_" / "...ProductPluginLibUnload_"
//       const wchar_t*: ';'-separated addresses, each the hexadecimal text of the address's four
//       bytes in memory order. The names end with the bytes of the running module's load address
//       up to the first zero byte, which for every 64 KiB-aligned module leaves just the "_".
//
//   zel::settings::SettingsConfig config;
//   config.ReadStorePaths();
//   if (!config.StorePathIni.empty()) { ... }
#pragma once
#include "framework/core/lifetime/critical_section.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::settings {

class SettingsConfig {
public:
    // Makes sure the process-wide lock exists.
    SettingsConfig();

    std::wstring StorePathIni;
    std::wstring StorePathDef;
    std::vector<std::uintptr_t> LoadFunctions;
    std::vector<std::uintptr_t> UnloadFunctions;
    // The last of each list; 0 when the list is empty.
    std::uintptr_t CurrentLoadFunction = 0;
    std::uintptr_t CurrentUnloadFunction = 0;

    // Under the lock.
    void ReadStorePaths();
    // Under the lock.
    void ReadPluginFunctions();

    // The process-wide configuration lock (published in the process storage by the first user).
    static threading::critical_section& Lock();

    // The entry names of the plug-in functions for the running module.
    static std::string LoadFunctionsEntryName();
    static std::string UnloadFunctionsEntryName();

    // Addresses of a list text; items that are not exactly four bytes are skipped; a character
    // that is no hexadecimal digit throws zel::exceptions::error 13.
    static std::vector<std::uintptr_t> ParseAddressList(const std::wstring& text);
};

} // namespace zel::settings
