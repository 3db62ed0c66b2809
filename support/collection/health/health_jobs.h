// health_jobs.h: the health jobs of the collection script.
//
// The process, service and driver lists come from other services (the service manager; the
// local security authority for the processes' owners), which may hang or be slow: each is waited
// for at most system_listing_bound (bounded_listing.h). A list that does not end in time is
// written with what was read before and ends with a line that says it is partial, as
// support.log does; one of which nothing was read is not written, support.log says so, and
// zel::exceptions::error 1460 (ERROR_TIMEOUT) leaves the job.
//
//   zel::support_fwk::health::run_health_job(zel::support_fwk::health_job::processesReport);
#pragma once
#include "support/collection/bounded_listing.h"
#include "support/collection/script/collection_actions.h"

#include "framework/core/processes/processes.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace zel::support_fwk::health {

// Writes the job's report and returns true; false for a value that names no job. Throws what the job's
// sources and the writer throw (the report is then not written).
bool run_health_job(health_job job);

using process_listing = sink_listing<std::vector<sys::process_info>>;
using service_state_listing = sink_listing<std::vector<std::pair<std::wstring, DWORD>>>;

// "ProcessList.txt" from the listing, waited for at most bound.
void write_process_list(const process_listing& list_processes, const listing_bound& bound = system_listing_bound);
// A service list ("ServiceList.txt" of services_listing, "DriverList.txt" of drivers_listing)
// from the listing, waited for at most bound.
void write_service_list(const wchar_t* name, const listing_kind& kind, const service_state_listing& list_services,
                        const listing_bound& bound = system_listing_bound);

} // namespace zel::support_fwk::health
