// device_list_job.cpp: the present devices in the report tree (see device_list_job.h).
#include "support/collection/jobs/device_list_job.h"

#include "support/collection/jobs/tree_leaves.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::support_fwk {

// Adds a folder for each present device to the report tree. The first overload supplies the system
// enumeration, the second collects its devices within a time bound, and the third turns collected
// records into folders. A listing error or a partial list is reported through the return value
// and, when there is a parent, through its STATUS.
int installedDevices(cNode* parent) {
    return installedDevices(parent, [](const sys::device_sink& found) { sys::enumerate_devices(found); });
}

int installedDevices(cNode* parent, const device_listing& list_devices, const listing_bound& bound) {
    kept_listing<std::list<sys::device_info>> devices;
    try {
        devices = list_keeping_within<std::list<sys::device_info>>(devices_listing, devices_listing.what, bound,
                                                                   list_devices);
    } catch (const exceptions::error& failure) {
        if (parent != nullptr) {
            parent->setStatus(failure.code()); // the empty folder says why it is empty
        }
        return failure.code();
    }
    // The devices read in time are added before the partial mark is set, so a slow listing still
    // shows what it found.
    const int added = installedDevices(parent, devices.entries);
    if (!devices.is_partial() || parent == nullptr) {
        return added;
    }
    parent->setStatus(partial_listing_status);
    // A failed folder allocation outranks the partial code in the result: with both, the call
    // returns 8 while the parent's STATUS is 234.
    return added != 0 ? added : partial_listing_status;
}

int installedDevices(cNode* parent, const std::list<sys::device_info>& devices) {
    for (const sys::device_info& device : devices) {
        cFolder* folder = tree::add_folder(parent, device.instance_id.c_str());
        if (folder == nullptr) {
            // Folders already added for earlier devices stay in the tree.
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
