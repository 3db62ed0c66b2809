// trace_report.cpp: "TraceRoute.txt" (see network_reports.h).
#include "support/collection/health/network/network_reports.h"

#include "support/collection/health/health_report.h"
#include "support/collection/health/network/report_hosts.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/core/text/utf8.h"

namespace zel::support_fwk::health {

// Traces the route to a host and writes it to TraceRoute.txt as a table with one row per hop. The
// overload without arguments fetches the configured host and the network tests; the other runs the
// trace, renders the hops and writes the text. IPv6 is tried first, and IPv4 follows when that
// throws exceptions::error or finds no hops.
std::vector<trace_hop> trace_route_host(const std::wstring& host, network_tests& tests) {
    try {
        std::vector<trace_hop> hops = tests.trace_route_ipv6(host);
        if (!hops.empty()) {
            return hops;
        }
    } catch (const exceptions::error&) {
        // No IPv6 route (a host without an IPv6 address among others): IPv4 is tried next.
    }
    // An error from this second attempt is not caught here: it leaves trace_route_report before
    // write_report is called.
    return tests.trace_route_ipv4(host);
}

std::ostringstream render_trace_route(const std::vector<trace_hop>& hops, const std::wstring& host) {
    std::ostringstream report;
    report << byte_order_mark << "Tracing route to " << utf16_to_utf8(host) << " over a " << hops.size()
           << " hops:\r\n\r\n      min      max      avg\r\n";
    unsigned number = 0;
    for (const trace_hop& hop : hops) {
        // Hops are numbered from 1 by their place in the list, since the counter is raised before
        // it is printed.
        report << format("%3u%6u ms%6u ms%6u ms  ", ++number, hop.minimum, hop.maximum, hop.average)
               << hop.address.to_string() << "\r\n";
    }
    report << "\r\nTrace complete.";
    return report;
}

void trace_route_report(const std::wstring& host, network_tests& tests) {
    write_report(L"TraceRoute.txt", render_trace_route(trace_route_host(host, tests), host));
}

void trace_route_report() {
    const auto tests = make_network_tests();
    trace_route_report(get_report_hosts().trace_route, *tests);
}

} // namespace zel::support_fwk::health
