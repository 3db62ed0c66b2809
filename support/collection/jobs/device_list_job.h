// device_list_job.h: the custom job "installedDevices", one folder per present device.
//
//   zel::support_fwk::installedDevices(item_folder);
#pragma once
#include "support/collection/report/report_node.h"

#include "framework/core/system/devices.h"

#include <list>

namespace zel::support_fwk {

// Each device becomes a folder titled by its instance id holding "Device description", "Class
// of a device", "Friendly name" and "Hardware ID" (empty texts too). 0, or 8 when a device
// folder cannot be allocated (the listing ends there).
int installedDevices(cNode* parent);
int installedDevices(cNode* parent, const std::list<sys::device_info>& devices);

} // namespace zel::support_fwk
