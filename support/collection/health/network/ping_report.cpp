// ping_report.cpp: "Ping.txt" (see network_reports.h).
#include "support/collection/health/network/network_reports.h"

#include "support/collection/health/health_report.h"
#include "support/collection/health/network/report_hosts.h"
#include "support/collection/log/support_log.h"

#include "framework/core/text/utf8.h"

#include <algorithm>

namespace zel::support_fwk::health {

namespace {

constexpr int64_t ping_timeout_ms = 5000;
constexpr uint32_t ping_count = 5;

} // namespace

net_diag::ping_result ping_host(const std::wstring& host, network_tests& tests) {
    net_diag::test_stopper stopper;
    return tests.ping(host, ping_timeout_ms, ping_count, stopper);
}

std::ostringstream render_ping(const net_diag::ping_result& result, const std::wstring& host) {
    std::ostringstream report;
    // The bracket after the host has always been there; readers of the file expect it.
    report << byte_order_mark << "Pinging " << utf16_to_utf8(host) << "]:\r\n";
    uint32_t received = 0;
    int64_t minimum = 0, maximum = 0, sum = 0;
    for (const net_diag::ping_reply& reply : result.replies) {
        const auto time = static_cast<int64_t>(reply.round_trip_ms);
        report << "Reply from " << reply.address.to_string() << ": time=" << time << "ms status=" << reply.status
               << "\r\n";
        if (reply.status != 0) {
            continue;
        }
        minimum = received == 0 ? time : std::min(minimum, time);
        maximum = received == 0 ? time : std::max(maximum, time);
        sum += time;
        ++received;
    }
    const uint32_t lost = result.sent > received ? result.sent - received : 0;
    // Nothing sent (the host did not resolve) is no loss at all.
    const int loss_percent = result.sent == 0 ? 0 : static_cast<int>(100.0 / result.sent * lost);
    report << "\r\nPing statistics:\r\n    Packets: Sent = " << result.sent << ", Received = " << received
           << ", Lost = " << lost << " (" << loss_percent << "% loss),\r\n";
    if (received != 0) {
        report << "Approximate round trip times in milli-seconds:\r\n    Minimum = " << minimum
               << "ms, Maximum = " << maximum << "ms, Average = " << sum / received << "ms";
    }
    return report;
}

void ping_report(const std::wstring& host, network_tests& tests) {
    const net_diag::ping_result result = ping_host(host, tests);
    if (result.sent == 0) {
        // Ping.txt's form has no place for why nothing was sent (the host's resolution failed or
        // ran out of time, no ICMP handle), and support needs it to read the report.
        support_log("Ping.txt: nothing was sent to %S (code %d)", host.c_str(), static_cast<int>(result.code));
    }
    write_report(L"Ping.txt", render_ping(result, host));
}

void ping_report() {
    const auto tests = make_network_tests();
    ping_report(get_report_hosts().ping, *tests);
}

} // namespace zel::support_fwk::health
