// os_version.h: the Windows version the process runs on, read once per process.
//
// The record holds what RtlGetVersion reports (not the compatibility-shimmed GetVersionEx
// answer), the machine's native platform (x64 for a 32-bit process on 64-bit Windows) and the
// edition code of GetProductInfo. It is built on first use and shared read-only.
//
//   if (zel::environment::is_windows8_or_later()) { ... }
//   std::wstring name = zel::environment::os_version::get_name();   // L"Windows 10 (10.0.19045) x64"
#pragma once
#include "framework/core/system/os_platform.h"

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

namespace zel::environment {

namespace os_version {

namespace detail {

struct os_version_private {
    RTL_OSVERSIONINFOEXW version_info;  // size field 284
    platform native_platform;
    uint32_t product_type;  // GetProductInfo's edition; 0 below Windows Vista (major 6)
};

// Builds a new record from the running system. A missing module or export throws
// zel::exceptions::error (see optional_export.h); a failing IsWow64Process2 throws "Unable to
// determine native architecture of the system!".
os_version_private read_os_version();

} // namespace detail

// The process's one record, built on first use. After static clean-up at process end it throws
// the destroyed-singleton zel::exceptions::fatal instead of building a new one.
std::shared_ptr<const detail::os_version_private> instance();

// The friendly name (see os_name.h), built anew on every call.
std::wstring get_name();

} // namespace os_version

platform native_platform();
bool is_windows81();             // exactly 6.3
bool is_windows8_or_later();     // 6.2 and later
bool is_windows81_or_later();    // 6.3 and later
bool is_x64_system();            // native platform x64

} // namespace zel::environment
