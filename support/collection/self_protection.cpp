// self_protection.cpp: notifications to the product's self-protection driver (see self_protection.h).
#include "support/collection/self_protection.h"

#include "framework/product/identity/product_info.h"

#include <mutex>
#include <optional>

namespace zel::support_fwk {

namespace {

// Process-wide choice of device and control function. The lock guards both members, since a setter
// on one thread may run against a first notification on another.
struct device_choice {
    std::mutex lock;
    std::optional<std::wstring> path;  // none: the brand's device
    device_control_function control = &DeviceIoControl;
};

device_choice& chosen_device() {
    static device_choice choice;
    return choice;
}

const self_protection_device& process_device() {
    // The initializer runs once, even when threads race to the first notification. If it throws,
    // the static stays unset and the next notification tries again; a device that merely fails to
    // open does not throw, so that closed state is kept until exit.
    static const self_protection_device device = [] {
        // Fetched before the lock below is taken: this call locks the same non-recursive mutex and
        // would deadlock under it.
        const std::wstring path = chosen_self_protection_device_path();
        device_choice& choice = chosen_device();
        const std::lock_guard<std::mutex> guard(choice.lock);
        return self_protection_device(path, choice.control);
    }();
    return device;
}

} // namespace

std::wstring self_protection_device_path(int brand) {
    return brand == 2 ? L"\\\\.\\OSTRELSP" : L"\\\\.\\ZELSP";
}

std::wstring brand_self_protection_device_path() {
    return self_protection_device_path(product::get_product_info().brand);
}

self_protection_device::self_protection_device(const std::wstring& path, device_control_function control)
    : device_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr)),
      control_(control) {}

void self_protection_device::notify(bool before_creation) const noexcept {
    if (!device_) {
        return;
    }
    // DeviceIoControl requires a place for the byte count when no OVERLAPPED is given, even with
    // no output buffer.
    DWORD returned = 0;
    control_(device_.get(), before_creation ? self_protection_before_creation : self_protection_after_creation,
             nullptr, 0, nullptr, 0, &returned, nullptr);
}

void set_self_protection_device(std::wstring path, device_control_function control) {
    device_choice& choice = chosen_device();
    const std::lock_guard<std::mutex> guard(choice.lock);
    choice.path = std::move(path);
    choice.control = control;
}

std::wstring chosen_self_protection_device_path() {
    device_choice& choice = chosen_device();
    {
        // The path is copied under the lock, which is released before the brand lookup, so
        // building the product identity never holds up a setter.
        const std::lock_guard<std::mutex> guard(choice.lock);
        if (choice.path) {
            return *choice.path;
        }
    }
    return brand_self_protection_device_path();
}

void notify_self_protection(bool before_creation) noexcept {
    // An exception leaving this noexcept function would end the process.
    try {
        process_device().notify(before_creation);
    } catch (...) {
        // No product identity, or out of memory while opening: the notification is skipped, the
        // command runs all the same.
    }
}

} // namespace zel::support_fwk
