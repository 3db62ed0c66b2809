// devices.h: the devices present in the system, with their registry properties.
//
// A property a device does not have, or that cannot be read, is an empty string; nothing here
// throws for a device that cannot be read.
//
//   for (const zel::sys::device_info& device : zel::sys::enumerate_devices()) {
//       print(device.instance_id, device.description, device.service);
//   }
#pragma once
#include <functional>
#include <list>
#include <string>

#include <windows.h>
#include <setupapi.h>

namespace zel::sys {

struct device_info {
    std::wstring service;       // SPDRP_SERVICE
    std::wstring friendly_name; // SPDRP_FRIENDLYNAME
    std::wstring description;   // SPDRP_DEVICEDESC
    std::wstring instance_id;
    std::wstring device_class;  // SPDRP_CLASS
    std::wstring hardware_id;   // the first string of SPDRP_HARDWAREID
};

// Present devices of all classes in the platform's order; empty when the set cannot be had.
std::list<device_info> enumerate_devices();

// Takes each listed device as soon as it is read; false ends the enumeration there.
using device_sink = std::function<bool(device_info&& device)>;
// The same handed out device by device.
void enumerate_devices(const device_sink& found);

std::wstring get_device_instance_id(HDEVINFO devices, SP_DEVINFO_DATA& device);
// A REG_SZ or REG_MULTI_SZ property up to its first NUL.
std::wstring get_device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property);

} // namespace zel::sys
