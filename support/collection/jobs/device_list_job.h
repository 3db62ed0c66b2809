// device_list_job.h: the custom job "installedDevices", one folder per present device.
//
// The devices come from the Plug and Play service (SetupAPI), which may hang or be slow: the list
// is waited for at most system_listing_bound (bounded_listing.h). A list that does not end in
// time keeps the devices read before, with STATUS 234 (ERROR_MORE_DATA); one of which nothing was
// read leaves the folder without devices, with STATUS 1460 (ERROR_TIMEOUT); support.log says
// which.
//
//   zel::support_fwk::installedDevices(item_folder);
#pragma once
#include "support/collection/bounded_listing.h"
#include "support/collection/report/report_node.h"

#include "framework/core/system/devices.h"

#include <chrono>
#include <functional>
#include <list>

namespace zel::support_fwk {

// Where the job gets its devices, one by one: sys::enumerate_devices, or a stand-in in tests.
using device_listing = sink_listing<std::list<sys::device_info>>;

// Each device becomes a folder titled by its instance id holding "Device description", "Class
// of a device", "Friendly name" and "Hardware ID" (empty texts too). 0, 8 when a device folder
// cannot be allocated (the listing ends there), 1460 when nothing of the list came within bound,
// or 234 when the list is partial.
int installedDevices(cNode* parent);
int installedDevices(cNode* parent, const device_listing& list_devices,
                     const listing_bound& bound = system_listing_bound);
int installedDevices(cNode* parent, const std::list<sys::device_info>& devices);

} // namespace zel::support_fwk
