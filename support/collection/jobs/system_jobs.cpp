// system_jobs.cpp: the machine's custom jobs (see system_jobs.h).
#include "support/collection/jobs/system_jobs.h"

#include "support/collection/jobs/process_jobs.h"
#include "support/collection/jobs/system_info_job.h"

namespace zel::support_fwk {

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
    default:
        return false;
    }
}

} // namespace zel::support_fwk
