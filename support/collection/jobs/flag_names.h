// flag_names.h: the names the system and process jobs give to Windows codes and flag words.
//
// Flag words name their bits in a fixed order, joined by ", "; bits without a name are not
// shown, and a word without any named bit gives the empty text.
//
//   priority_class_text(NORMAL_PRIORITY_CLASS);            // "NORMAL_PRIORITY_CLASS"
//   service_type_text(0x110);                              // L"SERVICE_WIN32_OWN_PROCESS"
//   controls_accepted_text(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
//                                                          // L"SERVICE_ACCEPT_SHUTDOWN, SERVICE_ACCEPT_STOP"
#pragma once
#include <cstdint>
#include <string>

#include <windows.h>

namespace zel::support_fwk {

std::string priority_class_text(DWORD priority_class);
std::wstring service_type_text(DWORD service_type);
std::wstring controls_accepted_text(DWORD controls);

// "SERVICE_STOPPED" ... "SERVICE_PAUSED" for states 1-7; null for any other state.
const wchar_t* service_state_name(DWORD state) noexcept;

// "VER_NT_WORKSTATION", "VER_NT_DOMAIN_CONTROLLER", "VER_NT_SERVER" for 1-3; null otherwise.
const char* product_type_name(uint32_t product_type) noexcept;

// "REMOVABLE", "FIXED", "REMOTE", "CDROM", "RAMDISK" for GetDriveTypeW's 2-6; "UNKNOWN" otherwise.
const char* drive_type_name(uint32_t drive_type) noexcept;

// "Intel" (0), "IA64" (6), "AMD64" (9), "unknown" (0xFFFF); any other value throws
// zel::environment::architecture_error.
const wchar_t* processor_architecture_name(uint16_t architecture);

} // namespace zel::support_fwk
