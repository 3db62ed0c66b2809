// health_jobs.h: the health jobs of the collection script.
//
//   zel::support_fwk::health::run_health_job(zel::support_fwk::health_job::processesReport);
#pragma once
#include "support/collection/script/collection_actions.h"

namespace zel::support_fwk::health {

// Writes the job's report and returns true; false for a value that names no job. Throws what the job's
// sources and the writer throw (the report is then not written).
bool run_health_job(health_job job);

} // namespace zel::support_fwk::health
