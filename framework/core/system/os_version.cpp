// os_version.cpp: the process's OS version record and the questions answered from it
// (see os_version.h).
#include "framework/core/system/os_version.h"

#include "framework/core/system/os_name.h"
#include "framework/core/lifetime/shared_singleton.h"

namespace zel::environment {

namespace os_version {

namespace {

using record_pointer = std::shared_ptr<const detail::os_version_private>;

// Constant-initialised, so the record is available to other units' static initialisers; its
// destructor is registered by this unit's static initialiser.
constinit lifetime::shared_singleton<const detail::os_version_private> the_record;

} // namespace

// The factory passed to get reads the system and wraps the result as a shared pointer to const, so
// holders can share the record but not change it. Errors thrown by read_os_version arise inside
// this call.
std::shared_ptr<const detail::os_version_private> instance() {
    return the_record.get([] { return std::make_shared<const detail::os_version_private>(detail::read_os_version()); });
}

std::wstring get_name() {
    // The local pointer keeps the record alive while version refers into it.
    const record_pointer record = instance();
    const RTL_OSVERSIONINFOEXW& version = record->version_info;
    return os_name({
        .major = version.dwMajorVersion,
        .minor = version.dwMinorVersion,
        .build = version.dwBuildNumber,
        .service_pack_major = version.wServicePackMajor,
        .product_type = version.wProductType,
        .suite_mask = version.wSuiteMask,
        .native = record->native_platform,
        .server_r2 = GetSystemMetrics(SM_SERVERR2),
    });
}

} // namespace os_version

platform native_platform() {
    // The platform is copied out before the temporary shared pointer is released.
    return os_version::instance()->native_platform;
}

namespace {

struct version_number {
    DWORD major;
    DWORD minor;
};

// Returns the two numbers by value, so the comparisons below hold no reference to the record.
version_number current_version() {
    const auto record = os_version::instance();
    return {record->version_info.dwMajorVersion, record->version_info.dwMinorVersion};
}

} // namespace

bool is_windows81() {
    const version_number version = current_version();
    return version.major == 6 && version.minor == 3;
}

bool is_windows8_or_later() {
    const version_number version = current_version();
    // The minor number counts only when the major is 6: 6.1 is refused and 6.2 accepted, while
    // 10.0 passes on its major alone although its minor is 0.
    return version.major > 6 || (version.major == 6 && version.minor > 1);
}

bool is_windows81_or_later() {
    const version_number version = current_version();
    // Same pattern one step higher: 6.2 fails, 6.3 and 10.0 pass.
    return version.major > 6 || (version.major == 6 && version.minor > 2);
}

bool is_x64_system() {
    // Describes the machine and not the process: a 32-bit process on x64 Windows gets true, and an
    // arm64 machine gets false.
    return native_platform() == platform::x64;
}

} // namespace zel::environment
