// process_jobs.h: the custom jobs "processesCheck" and "servicesCheck", which list the running
// processes and the installed services in the report tree.
//
// The processor makes the job's folder ("List of running processes", "Services Status") and hands
// it over; each process or service becomes a folder of typed leaves. The process list stops at
// the first process after the package was cancelled and keeps what it listed so far.
//
// Both lists come from other services (the owners' names from the local security authority, the
// services from the service manager), which may hang or be slow: each is waited for at most
// system_listing_bound (bounded_listing.h). A list that does not end in time keeps what was read
// before, with STATUS 234 (ERROR_MORE_DATA); one of which nothing was read leaves the folder empty
// with STATUS 1460 (ERROR_TIMEOUT); support.log says which.
//
//   cFolder* processes = item->appendChild(std::make_unique<cFolder>());
//   processes->setShortDesc(L"List of running processes");
//   zel::support_fwk::processesCheck(processes);
#pragma once
#include "support/collection/bounded_listing.h"
#include "support/collection/report/report_node.h"

#include "framework/core/processes/processes.h"
#include "framework/core/system/services.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <windows.h>

namespace zel::support_fwk {

// Sets the folder's STATUS to 0 and lists every process; 1 when the list was built (also when a
// cancel stopped it, and when it is partial), 0 when the snapshot failed or nothing of it came
// within its bound (its code becomes the folder's STATUS). 87 for a null folder.
int processesCheck(cNode* folder);

// Where "List of running processes" gets its processes, one by one: sys::snapshot_processes of
// every process, or a stand-in in tests.
using process_listing = sink_listing<std::vector<sys::process_info>>;

// processesCheck with the processes of the listing, waited for at most bound.
int processesCheck(cNode* folder, const process_listing& list_processes,
                   const listing_bound& bound = system_listing_bound);

// The listing of processesCheck over records already taken: before each record it asks
// cancelled, and stops when that says yes. Returns 1.
int addProcesses(cNode* folder, const std::vector<sys::process_info>& processes,
                 const std::function<bool()>& cancelled);

// The memory leaves; 0 without adding anything when the counters' size field is 0, else 1.
int addMemoryCounters(cNode* folder, const PROCESS_MEMORY_COUNTERS& counters);

// 0, 87 for a null folder, the code of the enumeration's error or 1460 when nothing of it came
// within its bound (the folder then stays empty, with that code as its STATUS), or 234 when the
// list is partial (also its STATUS).
uint32_t servicesCheck(cNode* folder);

// Where "Services Status" gets its services, one by one: sys::enumerate_services of every type,
// or a stand-in in tests.
using service_listing = sink_listing<std::vector<sys::service_info>>;

// servicesCheck with the services of the listing, waited for at most bound.
uint32_t servicesCheck(cNode* folder, const service_listing& list_services,
                       const listing_bound& bound = system_listing_bound);

// One folder per service, titled by its display name, with the leaves of addServiceStatus.
void addServices(cNode* folder, const std::vector<sys::service_info>& services);
void addServiceStatus(const SERVICE_STATUS_PROCESS& status, cNode* folder);

} // namespace zel::support_fwk
