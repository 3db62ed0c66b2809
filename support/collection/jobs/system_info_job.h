// system_info_job.h: the custom job "systemInfo", which describes the computer in the report
// tree.
//
// It adds seven folders to the item's folder, in this order: "OS information", "Times",
// "Locales", "Installed Keyboards", "Processor info", "Memory status", "Disk drives". A failure
// inside one of them is kept as that folder's STATUS (see system_info_job.cpp) and the job goes
// on; a folder that cannot be allocated ends the job with 8.
//
//   cFolder* item = ...;                                  // the "System Info" folder
//   const uint32_t result = zel::support_fwk::systemInfo(item);
#pragma once
#include "support/collection/jobs/volumes.h"
#include "support/collection/report/report_node.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zel::support_fwk {

// 0, 8 (ERROR_NOT_ENOUGH_MEMORY) when one of the seven folders could not be made (what was added
// stays), 87 for a null parent.
uint32_t systemInfo(cNode* parent);

// The "Memory status" leaves; throws zel::exceptions::error "GetMemoryInfo GlobalMemoryStatusEx"
// with the last error.
void GetMemoryInfo(cNode* folder);

// One folder per volume, titled by its NT device name; a folder that cannot be allocated ends
// the listing.
void addDiskDrives(cNode* folder, const std::vector<VolumeEntry>& volumes);

// Where "Disk drives" gets its volumes: listVolumes, or a stand-in in tests.
using volume_listing = std::function<std::vector<VolumeEntry>()>;

// Fills "Disk drives" through addDiskDrives with what the listing returns. A listing that fails
// (zel::exceptions::error) drops every volume and leaves its code as the folder's STATUS.
void listDiskDrives(cNode* folder, const volume_listing& list_volumes);

} // namespace zel::support_fwk
