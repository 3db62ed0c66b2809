// collection_actions.cpp: the job tables (see collection_actions.h).
#include "support/collection/script/collection_actions.h"

#include <algorithm>

namespace zel::support_fwk {

namespace {

// The result points into rows itself, so the array must outlive it. Both callers pass tables with
// static storage, which keeps the pointer valid until the program ends.
template <class Row, size_t Count>
const Row* find_job(const std::array<Row, Count>& rows, std::wstring_view name) noexcept {
    // Both length and characters must agree, so neither "systeminfo" nor "systemInfo " with a
    // trailing blank finds the systemInfo row.
    const auto found = std::find_if(rows.begin(), rows.end(), [name](const Row& row) { return row.name == name; });
    return found == rows.end() ? nullptr : &*found;
}

} // namespace

// The row count is part of the type here and in the header, so a new job needs an enumerator, a
// row and both counts raised. Too many rows do not compile. Too few do, and leave a row with an
// empty name and the enumerator of value 0, autorunsCheck, which a search for an empty name would
// then find.
const std::array<custom_job_row, 11>& custom_jobs() noexcept {
    static constexpr std::array<custom_job_row, 11> rows{{
        {custom_job::autorunsCheck, L"autorunsCheck", L"list of start menu applications"},
        {custom_job::velmoraDump, L"velmoraDump", L"Velmora dumps"},
        {custom_job::velmoraInfo, L"velmoraInfo", L"Velmora information"},
        {custom_job::velmoraMicroupdates, L"velmoraMicroupdates", L"Velmora microupdates"},
        {custom_job::installedDevices, L"installedDevices", L"installed hardware"},
        {custom_job::internetBrowsersToolbars, L"internetBrowsersToolbars", L"installed browser toolbars"},
        {custom_job::networkStatus, L"networkStatus", L"network status"},
        {custom_job::processesCheck, L"processesCheck", L"list of running processes"},
        {custom_job::protectionCheck, L"protectionCheck", L"Velmora protection status"},
        {custom_job::servicesCheck, L"servicesCheck", L"list of installed services"},
        {custom_job::systemInfo, L"systemInfo", L"basic system information (OS version, CPU, RAM)"},
    }};
    return rows;
}

// The same rules on counts and rows hold here, where a row left out would stand for
// processesReport.
const std::array<health_job_row, 11>& health_jobs() noexcept {
    static constexpr std::array<health_job_row, 11> rows{{
        {health_job::processesReport, L"processesReport", L"report of processes"},
        {health_job::servicesReport, L"servicesReport", L"report of services"},
        {health_job::driversReport, L"driversReport", L"report of drivers"},
        {health_job::logFilesReport, L"logFilesReport", L"report of log files"},
        {health_job::programFilesReport, L"programFilesReport", L"report of program files"},
        {health_job::nlmNetworksReport, L"nlmNetworksReport", L"report of NLM networks"},
        {health_job::ipConfigReport, L"ipConfigReport", L"report of IP config"},
        {health_job::pingReport, L"pingReport", L"report of ping"},
        {health_job::traceRouteReport, L"traceRouteReport", L"report of trace route"},
        {health_job::netStatReport, L"netStatReport", L"report of network statistics"},
        {health_job::msInfoReport, L"msInfoReport", L"report of Microsoft info"},
    }};
    return rows;
}

// The two tables are searched separately, so "pingReport" gives null here and a row from
// find_health_job. Callers must test for null before they read the row's job.
const custom_job_row* find_custom_job(std::wstring_view name) noexcept { return find_job(custom_jobs(), name); }
const health_job_row* find_health_job(std::wstring_view name) noexcept { return find_job(health_jobs(), name); }

} // namespace zel::support_fwk
