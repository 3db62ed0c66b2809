// system_jobs.cpp: the machine's custom jobs (see system_jobs.h).
#include "support/collection/jobs/system_jobs.h"

#include "support/collection/health/network/report_hosts.h"
#include "support/collection/jobs/device_list_job.h"
#include "support/collection/jobs/network_status_job.h"
#include "support/collection/jobs/process_jobs.h"
#include "support/collection/jobs/protection_check.h"
#include "support/collection/jobs/startup_folders.h"
#include "support/collection/jobs/system_info_job.h"
#include "support/collection/jobs/toolbars_job.h"
#include "support/collection/script/xml_processor.h"

namespace zel::support_fwk {

// Maps a job id to the function that collects its data and gives that function the item's folder.
// The return value tells only whether the id belongs to this group. Results such as the 8 or 87 of
// systemInfo are dropped here, so true does not mean that the job succeeded.
bool run_system_job(custom_job job, cNode* folder) {
    switch (job) {
    case custom_job::systemInfo:
        systemInfo(folder);
        return true;
    case custom_job::processesCheck:
        processesCheck(folder);
        return true;
    case custom_job::servicesCheck:
        servicesCheck(folder);
        return true;
    case custom_job::autorunsCheck:
        autorunsCheck(folder);
        return true;
    case custom_job::installedDevices:
        installedDevices(folder);
        return true;
    case custom_job::internetBrowsersToolbars:
        internetBrowsersToolbars(folder);
        return true;
    case custom_job::networkStatus:
        networkStatus(folder, health::get_report_hosts().external_ip);
        return true;
    case custom_job::protectionCheck:
        // Besides its own folder this job gets the current report root, read at the moment of the
        // call.
        protectionCheck(folder, support_fwk::XmlProcessor::currentReportRoot());
        return true;
    // The folder is left untouched for an id outside the group.
    default:
        return false;
    }
}

} // namespace zel::support_fwk
