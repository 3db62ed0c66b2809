// health_jobs.cpp: the process, service and driver lists and the captured tool outputs.
#include "support/collection/health/health_jobs.h"

#include "support/collection/health/health_report.h"

namespace zel::support_fwk::health {

bool run_health_job(health_job job) {
    switch (job) {
    case health_job::processesReport:
        write_report(L"ProcessList.txt", render_process_list(sys::snapshot_processes(L"")));
        return true;
    case health_job::servicesReport:
        write_report(L"ServiceList.txt", render_service_list(list_service_states(SERVICE_WIN32)));
        return true;
    case health_job::driversReport:
        write_report(L"DriverList.txt", render_service_list(list_service_states(SERVICE_DRIVER)));
        return true;
    case health_job::ipConfigReport:
        write_report(L"IpConfig.txt", render_raw_output(run_and_capture(L"%SystemRoot%\\System32\\ipconfig.exe", L"/all")));
        return true;
    case health_job::netStatReport:
        write_report(L"NetStat.txt", render_raw_output(run_and_capture(L"%SystemRoot%\\System32\\NETSTAT.EXE", L"-ano")));
        return true;
    default:
        return false;
    }
}

} // namespace zel::support_fwk::health
