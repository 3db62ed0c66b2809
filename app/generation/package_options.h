// package_options.h: what a package holds, from "Support.ini" and the command line.
//
// Silent mode always collects the system information and the logs and hides the programs the
// script runs, whatever the settings say: nobody is there to change them.
//
//   uint32_t options = zel::app::read_package_options(CmdLineArgs::instance()->silent);
#pragma once
#include <cstdint>

namespace zel::app::package_option {

inline constexpr uint32_t system_info = 0x1;  // the "info" category and "xmltree.xml"
inline constexpr uint32_t system_log = 0x2;   // the "logs" category
inline constexpr uint32_t minidumps = 0x4;    // the "minidumps" category
inline constexpr uint32_t full_dump = 0x8;    // the full memory dump; zip64 records
inline constexpr uint32_t ui_resources = 0x20;
inline constexpr uint32_t hide_programs = 0x100;

} // namespace zel::app::package_option

namespace zel::app {

struct package_settings {
    int system_info = 1;
    int system_log = 1;
    int minidumps = 1;
    int full_dumps = 0;
};

uint32_t package_options(const package_settings& settings, bool silent);

// The settings "SystemInfo", "SystemLog", "Minidumps" and "Fulldupms": the user's choices in this
// process that the file could not take (option_choices.h), else those of "Support.ini"; one the
// file cannot tell for certain is off (support_choices.h).
uint32_t read_package_options(bool silent);

} // namespace zel::app
