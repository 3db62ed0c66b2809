// self_protection.h: telling the product's self-protection driver about the commands we run.
//
// The collection engine runs system tools; the product's self-protection driver is told right
// before each child process is created and right after, so it lets the child through.
// notify_self_protection is the creation hook handed to zel::sys::process_runner. The device is
// the running brand's, opened once per process, on first use; when it cannot be opened (no
// product installed) the notifications do nothing. The notifications never throw.
//
//   runner.set_process_creation_hook(zel::support_fwk::notify_self_protection);
//
//   // tests: a device that opens, and a recorder instead of the driver
//   zel::support_fwk::set_self_protection_device(temp_file_path, &record_control);
#pragma once
#include "framework/core/handles/handle.h"

#include <string>

#include <windows.h>

namespace zel::support_fwk {

inline constexpr DWORD self_protection_before_creation = 0xB2D6018C;
inline constexpr DWORD self_protection_after_creation = 0xB2D60190;

// DeviceIoControl's shape; the seam through which the driver is told.
using device_control_function = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);

// The self-protection device of a brand: "\\.\OSTRELSP" for brand 2, "\\.\ZELSP" otherwise.
std::wstring self_protection_device_path(int brand);

// The device of the brand this program serves (its product identity); a product identity that
// cannot be built throws its error.
std::wstring brand_self_protection_device_path();

// One opened self-protection device.
class self_protection_device {
public:
    // Opens the device for reading (sharing read and write); a device that does not open stays
    // silent.
    explicit self_protection_device(const std::wstring& path, device_control_function control = &DeviceIoControl);

    bool is_open() const noexcept { return static_cast<bool>(device_); }

    // Sends 0xB2D6018C (before creation, true) or 0xB2D60190 (after, false) without input or
    // output buffers; the driver's answer is not examined.
    void notify(bool before_creation) const noexcept;

private:
    win::unique_handle device_;
    device_control_function control_;
};

// Chooses the device the process-wide notifications use, in place of the brand's device. Only a
// call before the first notification has an effect: the device is opened then and kept until exit.
void set_self_protection_device(std::wstring path, device_control_function control = &DeviceIoControl);

// The device the process-wide notifications use (or will use): the chosen one, else the brand's.
std::wstring chosen_self_protection_device_path();

// The process creation hook: notifies the process-wide device.
void notify_self_protection(bool before_creation) noexcept;

} // namespace zel::support_fwk
