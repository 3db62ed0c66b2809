// health_jobs.cpp: the system lists, the captured tool outputs and the file listings.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/health/health_jobs.h"

#include "support/collection/health/file_listings.h"
#include "support/collection/health/health_report.h"
#include "support/collection/health/network/network_reports.h"

#include "framework/core/text/utf8.h"

namespace zel::support_fwk::health {

// list_keeping_within returns the entries read in time plus a note that is empty for a complete
// list. When it throws because nothing was read, the lines below are not reached and no report is
// written.
void write_process_list(const process_listing& list_processes, const listing_bound& bound) {
    const auto processes = list_keeping_within<std::vector<sys::process_info>>(processes_listing, "ProcessList.txt",
                                                                               bound, list_processes);
    std::ostringstream report = render_process_list(processes.entries);
    add_closing_line(report, processes.note);
    write_report(L"ProcessList.txt", report);
}

// The name serves twice: in UTF-8 to identify the list to list_keeping_within, and as given for
// the file in the package. The kind must belong to the same list as the name and the listing
// function.
void write_service_list(const wchar_t* name, const listing_kind& kind, const service_state_listing& list_services,
                        const listing_bound& bound) {
    const auto services = list_keeping_within<std::vector<std::pair<std::wstring, DWORD>>>(
        kind, utf16_to_utf8(name).c_str(), bound, list_services);
    std::ostringstream report = render_service_list(services.entries);
    add_closing_line(report, services.note);
    write_report(name, report);
}

// True means that the job was known and its function returned, not that a report exists:
// program_files_report, log_files_report and ms_info_report can return without writing one.
// Exceptions pass through to the caller unchanged.
bool run_health_job(health_job job) {
    switch (job) {
    case health_job::processesReport:
        write_process_list([](const sys::process_sink& found) { sys::snapshot_processes(L"", found); });
        return true;
    case health_job::servicesReport:
        write_service_list(L"ServiceList.txt", services_listing,
                           [](const service_state_sink& found) { list_service_states(SERVICE_WIN32, found); });
        return true;
    case health_job::driversReport:
        write_service_list(L"DriverList.txt", drivers_listing,
                           [](const service_state_sink& found) { list_service_states(SERVICE_DRIVER, found); });
        return true;
    case health_job::ipConfigReport:
        // run_and_capture throws on a timeout or a non-zero exit code before write_report is
        // entered, so a failed tool leaves no partial report.
        write_report(L"IpConfig.txt", render_raw_output(run_and_capture(L"%SystemRoot%\\System32\\ipconfig.exe", L"/all")));
        return true;
    case health_job::netStatReport:
        write_report(L"NetStat.txt", render_raw_output(run_and_capture(L"%SystemRoot%\\System32\\NETSTAT.EXE", L"-ano")));
        return true;
    case health_job::programFilesReport:
        program_files_report();
        return true;
    case health_job::logFilesReport:
        log_files_report();
        return true;
    case health_job::nlmNetworksReport:
        nlm_networks_report();
        return true;
    case health_job::pingReport:
        ping_report();
        return true;
    case health_job::traceRouteReport:
        trace_route_report();
        return true;
    case health_job::msInfoReport:
        ms_info_report();
        return true;
    // Reached by a number cast to health_job that matches no case; nothing has run or been written
    // then.
    default:
        return false;
    }
}

} // namespace zel::support_fwk::health
