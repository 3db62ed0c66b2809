// os_name.h: the friendly name of a Windows version, as people know it.
//
// A pure function of the version facts, so every naming rule can be checked without running
// on that version: the known versions by name (server editions by their server names), the
// build number in brackets for Windows 10, unknown versions by number, the service pack, and
// the machine's architecture last.
//
//   zel::environment::os_name({.major = 6, .minor = 1, .build = 7601, .service_pack_major = 1,
//                              .product_type = 1, .native = zel::environment::platform::x64});
//   // L"Windows 7 SP1 x64"
#pragma once
#include "framework/core/system/os_platform.h"

#include <cstdint>
#include <string>

namespace zel::environment {

inline constexpr uint8_t workstation_product_type = 1;   // VER_NT_WORKSTATION
inline constexpr uint16_t home_server_suite = 0x8000;    // VER_SUITE_WH_SERVER

struct os_name_facts {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint16_t service_pack_major = 0;
    uint8_t product_type = workstation_product_type;  // 1 workstation, 2 domain controller, 3 server
    uint16_t suite_mask = 0;
    platform native = platform::x86;
    int server_r2 = 0;  // GetSystemMetrics(SM_SERVERR2)
};

// Throws platform_error when the native platform has no name.
std::wstring os_name(const os_name_facts& facts);

} // namespace zel::environment
