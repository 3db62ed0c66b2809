// process_jobs.cpp: the process and service listings of the report tree (see process_jobs.h).
#include "support/collection/jobs/process_jobs.h"

#include "support/collection/jobs/flag_names.h"
#include "support/collection/jobs/time_texts.h"
#include "support/collection/jobs/tree_leaves.h"
#include "support/collection/package/package_cancel.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::support_fwk {

namespace {

// Every service type the Service Control Manager knows.
constexpr DWORD all_service_types = 0x3FF;

// The tree's 32-bit leaves are signed, and the bits are kept as they are: an exit code of
// 0xC0000005 appears as -1073741819.
int32_t as_int32(DWORD number) noexcept { return static_cast<int32_t>(number); }

// A leaf whose value and STATUS are an error code. A code of 0 would read as success, so a
// failure whose cause the system did not leave behind reports access denied, the reason a
// process cannot be queried.
void add_error_leaf(cNode* folder, const wchar_t* title, DWORD code) {
    const int32_t reported = code != 0 ? as_int32(code) : ERROR_ACCESS_DENIED;
    if (cLeaf* leaf = tree::add_leaf(folder, title)) {
        leaf->setInt32(reported);
        leaf->setStatus(reported);
    }
}

// Both halves are tested because either one alone may be zero in a valid time.
bool has_time(const FILETIME& time) noexcept { return time.dwLowDateTime != 0 || time.dwHighDateTime != 0; }

// The time since the process started; the snapshot leaves the times zero when it could not read
// them.
void add_running_time(cNode* folder, const sys::process_info& process) {
    // Without this check a zero start time would count from 1601, where FILETIME begins, and show
    // a span of centuries.
    if (!has_time(process.creation_time)) {
        add_error_leaf(folder, L"GetProcessTimes reading Error", ERROR_ACCESS_DENIED);
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto value = [](const FILETIME& time) {
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // A clock set back after the start gives a span of zero rather than a date near 60056.
    const uint64_t span = value(now) > value(process.creation_time) ? value(now) - value(process.creation_time) : 0;
    // The span is split back into FILETIME's low and high halves, in the order the structure
    // declares them; it counts units of 100 nanoseconds, so one second is 10000000.
    tree::add_narrow_text(folder, L"Running time",
                          span_text(FILETIME{static_cast<DWORD>(span), static_cast<DWORD>(span >> 32)}).c_str());
}

void add_process(cNode* folder, const sys::process_info& process) {
    // A process without an executable name gets only these four numbers. The early return leaves
    // out the owner, memory and time leaves, and with them the error leaves that missing values
    // would bring.
    if (process.executable_name.empty()) {
        tree::add_int32(folder, L"Process ID", as_int32(process.process_id));
        tree::add_int32(folder, L"Thread count", as_int32(process.thread_count));
        tree::add_int32(folder, L"Parent process ID", as_int32(process.parent_process_id));
        tree::add_int32(folder, L"Priority base", process.base_priority);
        return;
    }
    tree::add_text(folder, L"Process owner", process.owner);
    if (process.priority_class != 0) {
        tree::add_narrow_text(folder, L"Priority class", priority_class_text(process.priority_class).c_str());
    } else {
        add_error_leaf(folder, L"Priority class reading Error", GetLastError());
    }
    addMemoryCounters(folder, process.memory);
    tree::add_int32(folder, L"Process ID", as_int32(process.process_id));
    tree::add_narrow_text(folder, L"CPU usage (kernel time)", date_time_text(process.kernel_time).c_str());
    tree::add_narrow_text(folder, L"CPU usage (user time)", date_time_text(process.user_time).c_str());
    add_running_time(folder, process);
    tree::add_int32(folder, L"Thread count", as_int32(process.thread_count));
    tree::add_int32(folder, L"Parent process ID", as_int32(process.parent_process_id));
    tree::add_int32(folder, L"Priority base", process.base_priority);
}

} // namespace

// Supplies the live snapshot; the overload below does the waiting, the STATUS and the listing.
int processesCheck(cNode* folder) {
    return processesCheck(folder, [](const sys::process_sink& found) { sys::snapshot_processes(L"", found); });
}

int processesCheck(cNode* folder, const process_listing& list_processes, const listing_bound& bound) {
    if (folder == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // An explicit 0 is written first, and the failure and partial codes below replace it.
    folder->setStatus(0);
    kept_listing<std::vector<sys::process_info>> processes;
    try {
        processes = list_keeping_within<std::vector<sys::process_info>>(processes_listing, processes_listing.what,
                                                                         bound, list_processes);
    } catch (const exceptions::error& failure) {
        // The code goes only into STATUS here and the result is a plain 0, whereas servicesCheck
        // also returns the code.
        folder->setStatus(failure.code());
        return 0;
    }
    if (processes.is_partial()) {
        // A partial list does not change the result: addProcesses still returns 1, so a caller has
        // to look at STATUS to tell the difference.
        folder->setStatus(partial_listing_status);
    }
    // The cancel check is handed over as a function, so it is asked anew for each process and a
    // cancel takes effect in the middle of a long list.
    return addProcesses(folder, processes.entries, &package_cancelled);
}

int addProcesses(cNode* folder, const std::vector<sys::process_info>& processes,
                 const std::function<bool()>& cancelled) {
    for (const sys::process_info& process : processes) {
        // Asked before the folder is made, so a cancel does not leave behind a folder without
        // leaves.
        if (cancelled()) {
            break;
        }
        cFolder* entry = tree::add_folder(folder, process.executable_name.c_str());
        if (entry == nullptr) {
            // A folder that cannot be allocated ends the list as a cancel does: the earlier
            // entries stay and the result is still 1.
            break;
        }
        add_process(entry, process);
    }
    return 1;
}

int addMemoryCounters(cNode* folder, const PROCESS_MEMORY_COUNTERS& counters) {
    // A size field of 0 marks counters that were not filled in; leaving the leaves out keeps them
    // from reading as a process that uses no memory.
    if (counters.cb == 0) {
        return 0;
    }
    // A 4-byte count in an 8-byte value: readers of the tree know this leaf by its size.
    const uint64_t page_faults = counters.PageFaultCount;
    if (cLeaf* leaf = tree::add_leaf(folder, L"PageFaultCount")) {
        // The leaf's size comes from the variable's type, so making page_faults a DWORD would
        // shrink the value to 4 bytes.
        leaf->setValue(cLeaf::int32_value, &page_faults, sizeof page_faults);
    }
    const std::pair<const wchar_t*, SIZE_T> sizes[] = {
        {L"PeakWorkingSetSize (B)", counters.PeakWorkingSetSize},
        {L"WorkingSetSize (B)", counters.WorkingSetSize},
        {L"QuotaPeakPagedPoolUsage (B)", counters.QuotaPeakPagedPoolUsage},
        {L"QuotaPagedPoolUsage (B)", counters.QuotaPagedPoolUsage},
        {L"QuotaPeakNonPagedPoolUsage (B)", counters.QuotaPeakNonPagedPoolUsage},
        {L"QuotaNonPagedPoolUsage (B)", counters.QuotaNonPagedPoolUsage},
        {L"PagefileUsage (B)", counters.PagefileUsage},
        {L"PeakPagefileUsage (B)", counters.PeakPagefileUsage},
    };
    for (const auto& [title, bytes] : sizes) {
        // SIZE_T has 32 bits in a 32-bit build. The unsigned step widens it with zeros, so
        // 0x90000000 bytes stay 2415919104 and do not turn negative.
        tree::add_int64(folder, title, static_cast<int64_t>(static_cast<uint64_t>(bytes)));
    }
    return 1;
}

// Asks for drivers as well as ordinary services by passing the full type mask; the overload below
// handles the bound and the errors.
uint32_t servicesCheck(cNode* folder) {
    return servicesCheck(folder,
                         [](const sys::service_sink& found) { sys::enumerate_services(all_service_types, found); });
}

uint32_t servicesCheck(cNode* folder, const service_listing& list_services, const listing_bound& bound) {
    if (folder == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    kept_listing<std::vector<sys::service_info>> services;
    try {
        services = list_keeping_within<std::vector<sys::service_info>>(services_listing, services_listing.what, bound,
                                                                       list_services);
    } catch (const exceptions::error& failure) {
        folder->setStatus(failure.code()); // the empty folder says why it is empty
        return static_cast<uint32_t>(failure.code());
    }
    // Services read in time are added before the list is marked as partial. addServices returns
    // nothing, so the result below speaks of the listing and not of the folders.
    addServices(folder, services.entries);
    if (services.is_partial()) {
        folder->setStatus(partial_listing_status);
        return partial_listing_status;
    }
    // A complete list leaves the folder's STATUS as it was; unlike processesCheck, this function
    // does not write a 0 first.
    return ERROR_SUCCESS;
}

void addServices(cNode* folder, const std::vector<sys::service_info>& services) {
    for (const sys::service_info& service : services) {
        cFolder* entry = tree::add_folder(folder, service.display_name.c_str());
        if (entry == nullptr) {
            // The folders added so far are kept, and the remaining services are left out.
            return;
        }
        addServiceStatus(service.process_status, entry);
    }
}

void addServiceStatus(const SERVICE_STATUS_PROCESS& status, cNode* folder) {
    tree::add_text(folder, L"Service Type", service_type_text(status.dwServiceType));
    if (cLeaf* state = tree::add_leaf(folder, L"Current State")) {
        // States outside 1 to 7 have no name; the check keeps the null pointer away from setText,
        // and the leaf then stays in the tree without text.
        if (const wchar_t* name = service_state_name(status.dwCurrentState)) {
            state->setText(name);
        }
    }
    tree::add_text(folder, L"Controls Accepted", controls_accepted_text(status.dwControlsAccepted));
    // The two exit codes belong together: 1066 (ERROR_SERVICE_SPECIFIC_ERROR) in this leaf means
    // that the service's own code is in the next one.
    tree::add_int32(folder, L"Win32ExitCode", as_int32(status.dwWin32ExitCode));
    tree::add_int32(folder, L"ServiceSpecificExitCode", as_int32(status.dwServiceSpecificExitCode));
    tree::add_int32(folder, L"CheckPoint", as_int32(status.dwCheckPoint));
    tree::add_int32(folder, L"WaitHint", as_int32(status.dwWaitHint));
    tree::add_int32(folder, L"ProcessId", as_int32(status.dwProcessId));
    tree::add_int32(folder, L"ServiceFlags", as_int32(status.dwServiceFlags));
}

} // namespace zel::support_fwk
