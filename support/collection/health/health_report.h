// health_report.h: the health reports' writer, their text renderers and the capture of a
// command-line tool's output.
//
// Every report is one file under "health\" in the package. The list renderers write UTF-8 with
// the byte-order mark and CR LF between lines (none after the last); a tool's output is kept as
// the tool wrote it. Tools run without a window and within a time limit: one that outlives it is
// ended and logged, and its report is not written; nor is the report of a tool that ends with a
// code other than 0.
//
//   zel::support_fwk::health::write_report(L"ProcessList.txt",
//       zel::support_fwk::health::render_process_list(zel::sys::snapshot_processes(L"")));
#pragma once
#include "framework/core/files/directory_listing.h"
#include "framework/core/processes/processes.h"
#include "framework/core/system/services.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

namespace zel::support_fwk::health {

// A listed file and its SHA-256 digest (empty when none was made).
struct listed_file {
    files::directory_entry entry;
    std::vector<uint8_t> digest;
};

inline constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// Writes the byte-order mark, then the lines with CR LF between them; line(item, text) gives
// an item's text, or false to leave the item out.
template <class Items, class Line>
std::ostringstream render_lines(const Items& items, Line&& line) {
    std::ostringstream report;
    report << byte_order_mark;
    bool first = true;
    for (const auto& item : items) {
        std::string text;
        if (!line(item, text)) {
            continue;
        }
        if (!first) {
            report << "\r\n";
        }
        first = false;
        report << text;
    }
    return report;
}

// Ends a list's report with the line, when there is one (a partial list says so at its end).
void add_closing_line(std::ostringstream& report, const std::string& line);

// Packs the stream's bytes as "health\<name>" through a temporary copy that is deleted again.
// Throws zel::exceptions::error when the temporary file cannot be written.
void write_report(const std::wstring& name, const std::ostringstream& report);

std::ostringstream render_file_list(const std::vector<listed_file>& files);
std::ostringstream render_process_list(const std::vector<sys::process_info>& processes);
// One "name: state" line per service.
std::ostringstream render_service_list(const std::vector<std::pair<std::wstring, DWORD>>& services);
std::ostringstream render_raw_output(const std::vector<uint8_t>& output);

// Takes one service's name and current state; false ends the listing there.
using service_state_sink = std::function<bool(std::pair<std::wstring, DWORD>&& service)>;

// The services of the types (0x30 services, 0x0B drivers) with their current states, in the
// Service Control Manager's order, handed out one by one.
void list_service_states(DWORD type_mask, const service_state_sink& found);

// How long a tool may run before it is ended; tests shorten it.
DWORD get_tool_time_limit();
void set_tool_time_limit(DWORD milliseconds);

// Runs "<expanded program>" [arguments] without a window and returns its standard output, one
// leading and one trailing CR LF removed. Throws the expansion's errors ("Unable to expand all
// environment variables for source '...'!", 203), the runner's, zel::exceptions::error 1460
// "The program ran out of time and was ended: ..." after ending a tool that outlived its limit,
// 1067 "The program ended with code N (0x...): ..." for a tool that failed, and
// zel::tasklib::canceled_exception when the task running it is cancelled (the tool and all it
// started are ended).
std::vector<uint8_t> run_and_capture(const std::wstring& program, const std::wstring& arguments);

// ExpandEnvironmentStringsW with a '%' left over as error 203.
std::wstring expand_environment(const std::wstring& text);

} // namespace zel::support_fwk::health
