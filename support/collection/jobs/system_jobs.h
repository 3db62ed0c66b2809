// system_jobs.h: the custom jobs that describe the machine in the report tree: "systemInfo",
// "processesCheck", "servicesCheck", "autorunsCheck", "installedDevices",
// "internetBrowsersToolbars", "networkStatus" and "protectionCheck".
//
//   if (!zel::support_fwk::run_system_job(custom_job::systemInfo, folder)) { /* not one of them */ }
#pragma once
#include "support/collection/report/report_node.h"
#include "support/collection/script/collection_actions.h"

namespace zel::support_fwk {

// Runs the job when it is one of them and returns true; false for any other job. Without a
// folder (a run without report tree) the jobs have nowhere to write and do nothing.
bool run_system_job(custom_job job, cNode* folder);

} // namespace zel::support_fwk
