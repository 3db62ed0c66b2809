// os_version_read.cpp: reading the OS version record from the running system (see os_version.h).
#include "framework/core/exceptions/exceptions.h"
#include "framework/core/modules/optional_export.h"
#include "framework/core/system/os_version.h"
#include "framework/core/system/wow64_process.h"

namespace zel::environment::os_version::detail {

namespace {

using rtl_get_version_fn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW* information);
using is_wow64_process2_fn = BOOL(WINAPI*)(HANDLE process, USHORT* process_machine, USHORT* native_machine);
using get_product_info_fn = BOOL(WINAPI*)(DWORD major, DWORD minor, DWORD sp_major, DWORD sp_minor, DWORD* type);

// This is the size RtlGetVersion uses to recognise the extended structure, so a packing change
// that altered it must not compile.
static_assert(sizeof(RTL_OSVERSIONINFOEXW) == 284);

platform read_native_platform() {
    // Older Windows versions lack this export, so its absence is an expected case with its own
    // fallback and not an error.
    const win::optional_export<is_wow64_process2_fn> is_wow64_process2(L"kernel32", "IsWow64Process2");
    if (!is_wow64_process2) {
        return native_platform_of(std::nullopt, teb_wow64_word());
    }
    USHORT process_machine = 0;
    USHORT native_machine = 0;
    // The call fills in both machines, but only the native one is used; process_machine is there
    // because the function requires it.
    if (!is_wow64_process2.get()(GetCurrentProcess(), &process_machine, &native_machine)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()),
                                "Unable to determine native architecture of the system!");
    }
    // The zero has no effect, because a native machine is passed and the word is looked at only
    // without one.
    return native_platform_of(native_machine, 0);
}

} // namespace

os_version_private read_os_version() {
    // Value-initialised, so product_type remains 0 when the edition query below is skipped.
    os_version_private record{};
    // Must be set before the call: RtlGetVersion fills the service pack, suite and product type
    // fields only when the size names the extended structure.
    record.version_info.dwOSVersionInfoSize = sizeof(record.version_info);
    win::require_export_as<rtl_get_version_fn>(L"ntdll", "RtlGetVersion")(&record.version_info);

    record.native_platform = read_native_platform();

    // GetProductInfo first appeared in Windows Vista. Requiring it on an older system would throw
    // and lose the whole record, so the version must be read before this point.
    if (record.version_info.dwMajorVersion >= 6) {
        DWORD product_type = 0;
        // The result is not checked: an unknown edition comes back as 0 either way.
        win::require_export_as<get_product_info_fn>(L"kernel32", "GetProductInfo")(
            record.version_info.dwMajorVersion, record.version_info.dwMinorVersion, 0, 0, &product_type);
        record.product_type = product_type;
    }
    return record;
}

} // namespace zel::environment::os_version::detail
