// device_list_job.cpp: the present devices in the report tree (see device_list_job.h).
#include "support/collection/jobs/device_list_job.h"

#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::support_fwk {

int installedDevices(cNode* parent) { return installedDevices(parent, [] { return sys::enumerate_devices(); }); }

int installedDevices(cNode* parent, const device_listing& list_devices, std::chrono::milliseconds bound) {
    std::list<sys::device_info> devices;
    try {
        devices = list_within<std::list<sys::device_info>>(devices_listing, bound, list_devices);
    } catch (const exceptions::error& failure) {
        if (parent != nullptr) {
            parent->setStatus(failure.code()); // the empty folder says why it is empty
        }
        return failure.code();
    }
    return installedDevices(parent, devices);
}

int installedDevices(cNode* parent, const std::list<sys::device_info>& devices) {
    for (const sys::device_info& device : devices) {
        cFolder* folder = tree::add_folder(parent, device.instance_id.c_str());
        if (folder == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        tree::add_text(folder, L"Device description", device.description);
        tree::add_text(folder, L"Class of a device", device.device_class);
        tree::add_text(folder, L"Friendly name", device.friendly_name);
        tree::add_text(folder, L"Hardware ID", device.hardware_id);
    }
    return 0;
}

} // namespace zel::support_fwk
