// health_report_tool.cpp: writes health reports and registry exports into a folder, for the
// checks of their encodings with outside tools (check_health_reports.py).
//
//   health_report_tool OUTPUT_FOLDER KEY...
//
// Every file the collection engine packs lands at OUTPUT_FOLDER\<archive name>. Runs the
// process, service and driver lists, ipconfig and netstat, the known networks, a ping and a
// trace route of 127.0.0.1, then exports each registry KEY (a script path such as
// HKEY_LOCAL_MACHINE\SOFTWARE\X). support.log goes to OUTPUT_FOLDER too. Exit code 0, 1 when a job failed (its
// error is printed), 2 on bad usage.
#include "framework/core/exceptions/exceptions.h"
#include "support/collection/actions/enumerate.h"
#include "support/collection/health/health_jobs.h"
#include "support/collection/health/network/report_hosts.h"
#include "support/collection/log/support_log.h"
#include "support/collection/package/package_files.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::wstring output_folder;

uint32_t copy_to_folder(const wchar_t* name, const wchar_t* source, const wchar_t* archive_folder, bool,
                        const wchar_t*) {
    const std::filesystem::path target =
        std::filesystem::path(output_folder) / (std::wstring(archive_folder != nullptr ? archive_folder : L"") + name);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    return CopyFileW(source, target.c_str(), FALSE) ? 0 : GetLastError();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: health_report_tool OUTPUT_FOLDER KEY...\n", stderr);
        return 2;
    }
    output_folder = argv[1];
    zel::support_fwk::set_package_file_adder(&copy_to_folder);
    zel::support_fwk::set_support_log_folder(output_folder);
    zel::support_fwk::health::set_report_hosts({L"127.0.0.1", L"127.0.0.1", L"127.0.0.1"});
    int result = 0;
    try {
        using zel::support_fwk::health_job;
        for (const health_job job : {health_job::processesReport, health_job::servicesReport, health_job::driversReport,
                                     health_job::ipConfigReport, health_job::netStatReport,
                                     health_job::nlmNetworksReport, health_job::pingReport,
                                     health_job::traceRouteReport}) {
            zel::support_fwk::health::run_health_job(job);
        }
        for (int i = 2; i < argc; ++i) {
            zel::support_fwk::ReportGatherer::EnumerateRegistry(argv[i]);
        }
    } catch (const zel::exceptions::error& e) {
        std::printf("error %d %s\n", static_cast<int>(e.code()), e.what());
        result = 1;
    }
    return result;
}
