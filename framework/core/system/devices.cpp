// devices.cpp: present devices and their properties (see devices.h).
#include "framework/core/system/devices.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/basic_unique_handle.h"

#include <vector>

namespace zel::sys {

namespace {

// A device information set: SetupDiGetClassDevsW fails with INVALID_HANDLE_VALUE.
struct device_info_set_traits {
    using handle_type = HDEVINFO;
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    // Null counts as no set too, besides the INVALID_HANDLE_VALUE that a failed call returns.
    static bool is_valid(handle_type set) noexcept { return set != INVALID_HANDLE_VALUE && set != nullptr; }
    static void close(handle_type set) noexcept { SetupDiDestroyDeviceInfoList(set); }
};

using device_info_set = win::basic_unique_handle<device_info_set_traits>;

// Text up to its first NUL.
std::wstring text_of(const std::vector<wchar_t>& buffer) {
    // The string is built with an explicit length, so a buffer without a terminator is not read
    // past its end. For a multi-string such as "A\0B\0\0" the search stops at the first NUL and
    // only "A" is kept.
    std::wstring text(buffer.data(), buffer.size());
    if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

// Works in two passes: the first call has no buffer and yields only the type and the size in
// bytes, the second fetches the data into a buffer of that size. Failures throw here;
// get_device_property turns them into an empty string.
std::wstring read_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With a null buffer, a property that has data makes this call fail with
    // ERROR_INSUFFICIENT_BUFFER. Success therefore means there is nothing to fetch, and it shares
    // the empty result with a property that is absent.
    if (SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &size) ||
        GetLastError() == ERROR_INVALID_DATA) {
        return {}; // the device does not have the property
    }
    // Only string types pass, because the bytes are read as wchar_t below; a DWORD or binary
    // property ends in the exception.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || (type != REG_SZ && type != REG_MULTI_SZ) || size == 0) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to retrieve device property (0x%08lx)!",
                                static_cast<unsigned long>(property));
    }
    // The size is in bytes: 10 bytes make 5 characters. A size of 1 would round down to an empty
    // buffer, which the next check refuses before the second call.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t));
    if (buffer.empty() ||
        !SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                           static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &size)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to retrieve device property (0x%08lx)!",
                                static_cast<unsigned long>(property));
    }
    return text_of(buffer);
}

std::wstring read_instance_id(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    DWORD length = 0;
    // The result is ignored because this call only asks for the length, counted in characters with
    // the NUL. If it fails without giving one, length stays 0 and the check below throws.
    SetupDiGetDeviceInstanceIdW(devices, &device, nullptr, 0, &length);
    std::vector<wchar_t> buffer(length);
    if (length == 0 || !SetupDiGetDeviceInstanceIdW(devices, &device, buffer.data(), length, &length)) {
        throw exceptions::error(static_cast<int32_t>(GetLastError()), "Unable to retrieve device instance identifier!");
    }
    return text_of(buffer);
}

} // namespace

std::wstring get_device_instance_id(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    // Only exceptions::error becomes an empty string; other exceptions, such as std::bad_alloc,
    // still reach the caller.
    try {
        return read_instance_id(devices, device);
    } catch (const exceptions::error&) {
        return {};
    }
}

std::wstring get_device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    try {
        return read_property(devices, device, property);
    } catch (const exceptions::error&) {
        return {};
    }
}

// Collects through the sink overload; its sink returns true each time, so the listing runs to its
// end.
std::list<device_info> enumerate_devices() {
    std::list<device_info> found;
    enumerate_devices([&found](device_info&& device) {
        found.push_back(std::move(device));
        return true;
    });
    return found;
}

void enumerate_devices(const device_sink& found) {
    // DIGCF_ALLCLASSES is what allows the class GUID to be null, and DIGCF_PRESENT leaves out
    // devices that are known but not attached.
    const device_info_set devices(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    // The sink is not called at all in this case, so a caller cannot tell a failed query from an
    // empty list.
    if (!devices) {
        return;
    }
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo checks this size and fails if it is not set, which would end the loop
    // before the first device.
    device.cbSize = sizeof device;
    // Any failure ends the loop, whether the index has passed the last device or another error
    // occurred.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
        // A fresh record for each device, since the previous one was moved into the sink.
        device_info record;
        record.service = get_device_property(devices.get(), device, SPDRP_SERVICE);
        record.friendly_name = get_device_property(devices.get(), device, SPDRP_FRIENDLYNAME);
        record.description = get_device_property(devices.get(), device, SPDRP_DEVICEDESC);
        record.device_class = get_device_property(devices.get(), device, SPDRP_CLASS);
        record.hardware_id = get_device_property(devices.get(), device, SPDRP_HARDWAREID);
        record.instance_id = get_device_instance_id(devices.get(), device);
        // The sink runs while the device set is still open, and an exception it throws passes out
        // of this function to the caller.
        if (!found(std::move(record))) {
            return;
        }
    }
}

} // namespace zel::sys
