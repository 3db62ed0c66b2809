// services.h: the services and drivers known to the Service Control Manager.
//
// Every service of the requested types is listed, active or not, with its configuration and
// extended status where the service can be opened and queried; one that cannot is still
// listed with what the enumeration gave.
//
//   for (const zel::sys::service_info& service : zel::sys::enumerate_services(SERVICE_WIN32)) {
//       print(service.name, service.status.dwCurrentState, service.binary_path);
//   }
#pragma once
#include "framework/core/system/service_handle.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::sys {

struct service_info {
    std::wstring name;
    std::wstring display_name;
    SERVICE_STATUS status{};              // from the enumeration
    bool configuration_valid = false;     // the configuration query succeeded
    DWORD start_type = 0;                 // meaningful only when configuration_valid
    std::wstring binary_path;             // empty when unreadable or not set
    SERVICE_STATUS_PROCESS process_status{}; // all zero when the service could not be queried
};

// The platform's type mask: SERVICE_WIN32 (0x30), SERVICE_DRIVER (0x0B), 0x3FF for all types.
// Throws zel::exceptions::error "Unable to open the service control manager!" or "Unable to
// enumerate system services!" with the last error.
std::vector<service_info> enumerate_services(DWORD type_mask);

// Takes each listed service as soon as it is read; false ends the walk there.
using service_sink = std::function<bool(service_info&& service)>;

// The same handed out service by service; throws as above, before the first service.
void enumerate_services(DWORD type_mask, const service_sink& found);

// Answers false to end the walk after this entry.
using service_visitor = std::function<bool(SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry)>;

// Visits every service of the types in enumeration order, with the open manager handle. The
// entries are read in full before the first visit, so a walk done again visits nothing twice.
// The process's walks take turns: a walk holds its turn until its last visit, so a walk that is
// no longer wanted ends it by answering false.
void for_each_service(DWORD type_mask, const service_visitor& visit);

// A walk that fails with ERROR_INVALID_HANDLE is done again, up to this many times in all.
inline constexpr int service_walk_attempts = 3;

// The visitor of enumerate_services: hands the entry with its configuration and status to found
// and answers what found answered.
bool add_service_record(const service_sink& found, SC_HANDLE manager, const ENUM_SERVICE_STATUSW& entry);

namespace detail {

struct listed_service {
    std::wstring name;
    std::wstring display_name;
    SERVICE_STATUS status{};
};

// One walk's open manager and every entry it read.
struct service_walk {
    service_handle manager;
    std::vector<listed_service> entries;
};

// walk_once's result; when it throws zel::exceptions::error with ERROR_INVALID_HANDLE, it runs
// again after the pause, up to service_walk_attempts runs. Other failures end it at once.
service_walk walk_with_attempts(const std::function<service_walk()>& walk_once, DWORD pause_ms);

} // namespace detail

} // namespace zel::sys
