// network_reports_test.cpp: "Ping.txt" and "TraceRoute.txt" from played results (losses, an
// unresolved host, the IPv6-then-IPv4 choice, unanswered hops) and from the system's tests of
// 127.0.0.1; the external address from a loopback stand-in and in the report tree.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "support/collection/health/health_jobs.h"
#include "support/collection/health/network/external_ip.h"
#include "support/collection/health/network/network_reports.h"
#include "support/collection/health/network/report_hosts.h"
#include "support/collection/jobs/network_status_job.h"
#include "support/collection/report/report_folder.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/tests/test_threads.h"
#include "framework/tasks/tests/task_test_support.h"
#include "support/collection/tests/health/network/address_standin.h"
#include "support/collection/tests/jobs/job_tree_view.h"
#include "support/collection/tests/log/support_log_capture.h"
#include "support/collection/tests/package_recorder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

namespace zel::support_fwk::health {
namespace {

const std::string bom = "\xEF\xBB\xBF";

net_diag::ping_reply answered(const char* address, uint64_t time) { return {0, net::ip_address(address), time}; }
net_diag::ping_reply lost() { return {11010, net::ip_address(), 5000}; }

TEST(PingReportTest, FiveLostRequests) {
    const net_diag::ping_result result{0, 1.0, 5, {lost(), lost(), lost(), lost(), lost()}};
    std::string expected = bom + "Pinging host.example]:\r\n";
    for (int i = 0; i < 5; ++i) {
        expected += "Reply from : time=5000ms status=11010\r\n";
    }
    expected += "\r\nPing statistics:\r\n    Packets: Sent = 5, Received = 0, Lost = 5 (100% loss),\r\n";
    EXPECT_EQ(render_ping(result, L"host.example").str(), expected);
}

TEST(PingReportTest, OneLostOfFiveWithRoundTripTimes) {
    const net_diag::ping_result result{
        0, 0.2, 5,
        {answered("10.0.0.1", 12), lost(), answered("10.0.0.1", 7), answered("10.0.0.1", 30),
         answered("10.0.0.1", 10)}};
    const std::string text = render_ping(result, L"10.0.0.1").str();
    EXPECT_NE(text.find("Reply from 10.0.0.1: time=12ms status=0\r\nReply from : time=5000ms status=11010\r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("    Packets: Sent = 5, Received = 4, Lost = 1 (20% loss),\r\n"
                               "Approximate round trip times in milli-seconds:\r\n"
                               "    Minimum = 7ms, Maximum = 30ms, Average = 14ms"))
        << text;
}

// Nothing sent: no division by zero, no loss.
TEST(PingReportTest, UnresolvedHostSendsNothing) {
    const net_diag::ping_result result{11001, 0.0, 0, {}};
    EXPECT_EQ(render_ping(result, L"nowhere.invalid").str(),
              bom + "Pinging nowhere.invalid]:\r\n\r\nPing statistics:\r\n"
                    "    Packets: Sent = 0, Received = 0, Lost = 0 (0% loss),\r\n");
}

// Records the traces asked for and plays their outcomes.
class played_tests final : public network_tests {
public:
    std::vector<trace_hop> ipv6_hops;
    bool ipv6_fails = false;
    std::vector<trace_hop> ipv4_hops;
    bool ipv4_fails = false;
    std::optional<net_diag::ping_result> ping_answer; // without one, the ping throws
    std::vector<std::string> calls;

    net_diag::ping_result ping(const std::wstring&, int64_t timeout_ms, uint32_t count,
                               net_diag::test_stopper&) override {
        calls.push_back("ping " + std::to_string(timeout_ms) + " " + std::to_string(count));
        if (!ping_answer) {
            throw std::logic_error("an address that is neither IPv4 nor IPv6");
        }
        return *ping_answer;
    }
    std::vector<trace_hop> trace_route_ipv4(const std::wstring&) override {
        calls.push_back("ipv4");
        if (ipv4_fails) {
            throw exceptions::error(11001, "no route");
        }
        return ipv4_hops;
    }
    std::vector<trace_hop> trace_route_ipv6(const std::wstring&) override {
        calls.push_back("ipv6");
        if (ipv6_fails) {
            throw exceptions::error(11001, "no route");
        }
        return ipv6_hops;
    }
};

trace_hop hop(const char* address, uint32_t minimum, uint32_t average, uint32_t maximum) {
    return {0, net::ip_address(address), minimum, average, maximum};
}

TEST(TraceRouteReportTest, IPv4OnlyWhenIPv6GivesNothing) {
    played_tests tests;
    tests.ipv6_hops = {hop("::1", 1, 1, 1)};
    EXPECT_EQ(trace_route_host(L"h", tests).size(), 1u);
    EXPECT_EQ(tests.calls, (std::vector<std::string>{"ipv6"}));

    for (const bool ipv6_fails : {true, false}) {
        played_tests fallback;
        fallback.ipv6_fails = ipv6_fails;
        fallback.ipv4_hops = {hop("10.0.0.1", 1, 2, 3), hop("10.0.0.2", 4, 5, 6)};
        EXPECT_EQ(trace_route_host(L"h", fallback).size(), 2u);
        EXPECT_EQ(fallback.calls, (std::vector<std::string>{"ipv6", "ipv4"}));
    }
}

TEST(TraceRouteReportTest, HopLayout) {
    trace_hop silent{11010, net::ip_address("0.0.0.0"), 0, 0, 0};
    const std::string text =
        render_trace_route({hop("192.168.1.1", 1, 2, 3), silent, hop("10.0.0.1", 1234567, 12, 999999)}, L"h.example")
            .str();
    EXPECT_EQ(text, bom + "Tracing route to h.example over a 3 hops:\r\n\r\n"
                          "      min      max      avg\r\n"
                          "  1     1 ms     3 ms     2 ms  192.168.1.1\r\n"
                          "  2     0 ms     0 ms     0 ms  0.0.0.0\r\n"
                          "  31234567 ms999999 ms    12 ms  10.0.0.1\r\n"
                          "\r\nTrace complete.");
}

TEST(TraceRouteReportTest, FailedIPv4TraceWritesNoFile) {
    collection_test::package_recorder package;
    played_tests tests;
    tests.ipv6_fails = true;
    tests.ipv4_fails = true;
    EXPECT_THROW(trace_route_report(L"h", tests), exceptions::error);
    EXPECT_THROW(ping_report(L"h", tests), std::logic_error);
    EXPECT_EQ(tests.calls.back(), "ping 5000 5");
    EXPECT_TRUE(package.archive_names().empty());
}

std::map<std::wstring, std::string> reports_of(const collection_test::package_recorder& package) {
    std::map<std::wstring, std::string> reports;
    for (const auto& file : package.files()) {
        reports[file.archive_name] = file.content;
    }
    return reports;
}

// A ping that sent nothing keeps Ping.txt's form; support.log says why, with the code. One that
// sent its requests, answered or lost, adds nothing there.
TEST(PingReportTest, NothingSentIsExplainedInSupportLogOnly) {
    const struct {
        net_diag::ping_result result;
        const char* logged; // nullptr: no line of the ping
    } rows[] = {
        {{static_cast<int32_t>(ERROR_TIMEOUT), 0.0, 0, {}}, "Ping.txt: nothing was sent to h.example (code 1460)"},
        {{11001, 0.0, 0, {}}, "Ping.txt: nothing was sent to h.example (code 11001)"},
        {{0, 0.2, 5, {answered("10.0.0.1", 1), lost(), answered("10.0.0.1", 1), answered("10.0.0.1", 1),
                      answered("10.0.0.1", 1)}},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result.code);
        const collection_test::support_log_capture log;
        collection_test::package_recorder package(true);
        played_tests tests;
        tests.ping_answer = row.result;
        ping_report(L"h.example", tests);
        EXPECT_EQ(reports_of(package)[L"health\\Ping.txt"], render_ping(row.result, L"h.example").str());
        if (row.logged != nullptr) {
            EXPECT_NE(log.text().find(row.logged), std::string::npos) << log.text();
        } else {
            EXPECT_EQ(log.text().find("Ping.txt"), std::string::npos) << log.text();
        }
    }
}

// An IPv4 literal has no IPv6 address: the IPv6 trace fails before any probe, with the name
// lookup's own error (so the trace report falls back to IPv4 on every system). Windows answers
// with a Windows Sockets code; Wine passes the host's EAI_ADDRFAMILY (-9) through unchanged.
TEST(NetworkReportJobsTest, IPv6TraceOfAnIPv4LiteralFailsAtItsNameLookup) {
    constexpr int32_t host_address_family_error = -9;
    try {
        make_network_tests()->trace_route_ipv6(L"127.0.0.1");
        FAIL() << "no IPv6 route to an IPv4 literal";
    } catch (const exceptions::error& e) {
        EXPECT_TRUE(e.code() == WSAHOST_NOT_FOUND || e.code() == WSANO_DATA || e.code() == host_address_family_error)
            << e.code();
    }
}

// The network reports' hosts on loopback while it lives (the external-address service on a closed
// port); the defaults again after.
struct loopback_hosts {
    loopback_hosts() { set_report_hosts({L"127.0.0.1", L"127.0.0.1", L"127.0.0.1:9"}); }
    ~loopback_hosts() { set_report_hosts({}); }
    loopback_hosts(const loopback_hosts&) = delete;
    loopback_hosts& operator=(const loopback_hosts&) = delete;
};

// The system's tests against loopback: five echoes answered, and the IPv4 trace gives one hop.
// The ping's own 5 s bounds may run out on a busy machine: for the host's resolution (the
// system's first lookup starts a pool thread), then nothing is sent and support.log says 1460;
// for an echo, which is then reported lost with the time-out's status.
TEST(NetworkReportJobsTest, PingAndTraceOfLoopback) {
    const loopback_hosts hosts;
    const collection_test::support_log_capture log;
    collection_test::package_recorder package(true);
    EXPECT_TRUE(run_health_job(health_job::pingReport));
    EXPECT_TRUE(run_health_job(health_job::traceRouteReport));
    auto reports = reports_of(package);
    const std::string& ping = reports[L"health\\Ping.txt"];
    EXPECT_TRUE(ping.starts_with(bom + "Pinging 127.0.0.1]:\r\n")) << ping;
    if (ping.find("    Packets: Sent = 0,") != std::string::npos) {
        EXPECT_NE(log.text().find("Ping.txt: nothing was sent to 127.0.0.1 (code 1460)"), std::string::npos)
            << ping << log.text();
    } else {
        EXPECT_NE(ping.find("    Packets: Sent = 5, "), std::string::npos) << ping;
        EXPECT_NE(ping.find("Reply from 127.0.0.1: time="), std::string::npos) << ping;
        std::istringstream lines(ping);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("Reply from ")) {
                EXPECT_TRUE((line.starts_with("Reply from 127.0.0.1: time=") && line.ends_with("ms status=0\r")) ||
                            line == "Reply from : time=5000ms status=11010\r")
                    << line;
            }
        }
    }
    const std::string& trace = reports[L"health\\TraceRoute.txt"];
    EXPECT_TRUE(trace.starts_with(bom + "Tracing route to 127.0.0.1 over a 1 hops:\r\n")) << trace;
    EXPECT_NE(trace.find("ms  127.0.0.1\r\n\r\nTrace complete."), std::string::npos) << trace;
    EXPECT_TRUE(trace.ends_with("Trace complete."));
}

// Each job's network tests, with the packet responder's worker thread, go with the job. The
// configuration download runs on a thread of its own that nobody joins: once its download has
// ended, it is gone a moment later.
TEST(NetworkReportJobsTest, EachJobsThreadsEndWithIt) {
    const loopback_hosts hosts;
    collection_test::package_recorder package(true);
    // The system's asynchronous name lookup starts a pool thread of its own on first use; it stays.
    EXPECT_TRUE(run_health_job(health_job::pingReport));
    const int threads = test_support::count_own_threads();
    EXPECT_TRUE(run_health_job(health_job::pingReport));
    EXPECT_TRUE(run_health_job(health_job::traceRouteReport));
    // A thread's end signals nothing this test could wait for.
    EXPECT_TRUE(test_support::holds_within(10000, [&] { return test_support::count_own_threads() <= threads; }));
}

TEST(ExternalIpTest, AddressFromTheBodyWhateverTheStatus) {
    for (const char* status : {"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"}) {
        const collection_test::address_standin service(collection_test::http_answer(status, "203.0.113.7"));
        EXPECT_EQ(get_external_ip(service.host()).to_string(), "203.0.113.7") << status;
    }
    const collection_test::address_standin ipv6(collection_test::http_answer("HTTP/1.1 200 OK", "2001:db8::7\n"));
    EXPECT_EQ(get_external_ip(ipv6.host()).family, net::ip_address::family_ipv6);
}

TEST(ExternalIpTest, NoAddressInTheBodyIsInvalidData) {
    const collection_test::address_standin service(collection_test::http_answer("HTTP/1.1 200 OK", "<html>"));
    try {
        get_external_ip(service.host());
        FAIL() << "no address";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_DATA);
    }
}

const cNode& external_folder(const cFolder& parent) {
    EXPECT_EQ(collection_test::child_titles(parent), std::vector<std::wstring>{L"external IP"});
    return *parent.child(0);
}

TEST(NetworkStatusJobTest, LeafShowsTheAddressOrFolderAndLeafTheError) {
    {
        const collection_test::address_standin service(collection_test::http_answer("HTTP/1.1 200 OK", "203.0.113.7"));
        cFolder parent;
        EXPECT_EQ(networkStatus(&parent, service.host()), 1);
        const cNode& folder = external_folder(parent);
        EXPECT_EQ(folder.status(), -1) << "never set on success";
        EXPECT_EQ(collection_test::text_of(collection_test::child_titled(folder, L"external IP")), L"203.0.113.7");
    }
    {
        const collection_test::address_standin service(collection_test::http_answer("HTTP/1.1 200 OK", "garbage"));
        cFolder parent;
        networkStatus(&parent, service.host());
        const cNode& folder = external_folder(parent);
        EXPECT_EQ(folder.status(), ERROR_INVALID_DATA);
        const auto* leaf = dynamic_cast<const cLeaf*>(collection_test::child_titled(folder, L"external IP"));
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->status(), ERROR_INVALID_DATA);
        EXPECT_FALSE(leaf->hasValue());
    }
    cFolder parent;
    networkStatus(&parent, collection_test::closed_port_host());
    const cNode& folder = external_folder(parent);
    EXPECT_GT(folder.status(), 0) << "the transport's error";
    const auto* leaf = dynamic_cast<const cLeaf*>(collection_test::child_titled(folder, L"external IP"));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->status(), folder.status());
    EXPECT_FALSE(leaf->hasValue());
}

} // namespace
} // namespace zel::support_fwk::health
