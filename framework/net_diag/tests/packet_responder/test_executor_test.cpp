// The network-test executor: its components answer through it, its own trace and DNS server
// operations, and a destruction that does not wait for its packet responder's held download.
#include "framework/net_diag/executor/test_executor.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/net_diag/tests/packet_responder/responder_standin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace zel::net_diag;
using namespace zel::net_diag::test_support;

class TestExecutor : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(responder_standin_running()) << "run through tools/packet_responder";
        set_packet_responder_host(responder_host);
    }
    void TearDown() override { set_packet_responder_host(L""); }
};

TEST_F(TestExecutor, ForwardsToItsComponents) {
    const auto executor = diag_factory().create();
    test_stopper stopper;
    const ping_result ping = executor->ping(L"127.0.0.1", 5000, 2, stopper);
    EXPECT_EQ(ping.code, 0);
    EXPECT_EQ(ping.sent, 2u);
    const resolve_result resolved = executor->resolve(L"127.0.0.1", 5000, AF_INET, stopper);
    EXPECT_EQ(resolved.code, 0);
    ASSERT_EQ(resolved.addresses.size(), 1u);
    EXPECT_EQ(resolved.addresses.front().to_string(), "127.0.0.1");
    EXPECT_EQ(executor->run_packet_responder_test(L"network-diagnostics", L"tcp-echo", stopper).code, 0);
    // The service answers only POST: any answer shows the probe reached it.
    const http_test_result probe = executor->http_probe(L"https://127.0.0.1:8443/v1/context", L"GET", {}, L"", stopper);
    EXPECT_EQ(probe.code, 0);
    EXPECT_EQ(probe.status, 501);
}

TEST_F(TestExecutor, TraceToLoopbackIsOneHop) {
    const auto executor = diag_factory().create();
    for (const auto& hops : {executor->trace_route_ipv4(L"127.0.0.1"),
                             executor->trace_route(zel::net::ip_address("127.0.0.1"))}) {
        ASSERT_EQ(hops.size(), 1u);
        EXPECT_EQ(hops.front().error, 0u);
        EXPECT_EQ(hops.front().address.family, zel::net::ip_address::family_ipv4);
        EXPECT_EQ(hops.front().address.to_string(), "127.0.0.1");
    }
}

TEST_F(TestExecutor, FailedTraceThrowsWithItsHost) {
    const auto executor = diag_factory().create();
    const struct {
        const char* name;
        std::function<void()> trace;
        const char* message;
    } rows[] = {
        // Wine has no ICMPv6 (Icmp6CreateFile fails with 120): the trace fails instead of
        // giving 30 unanswered hops, so a report can fall back to IPv4.
        {"no ICMPv6", [&] { executor->trace_route_ipv6(L"::1"); }, "Failed to trace route for ipv6 host: '::1'"},
        // An address of no family has no text: an IPv4 trace of the empty host name.
        {"no family", [&] { executor->trace_route(zel::net::ip_address()); },
         "Failed to trace route for ipv4 host: ''"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.trace();
            ADD_FAILURE() << "the trace passed";
        } catch (const zel::exceptions::error& e) {
            EXPECT_NE(e.code(), 0);
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST_F(TestExecutor, DnsServersAreTheSystemsInItsOrder) {
    // Wine reports the host's resolver configuration, readable here through drive Z:.
    std::ifstream configuration("Z:\\etc\\resolv.conf");
    std::vector<std::string> expected;
    for (std::string line; std::getline(configuration, line);) {
        std::istringstream words(line);
        std::string keyword, address;
        if (words >> keyword >> address && keyword == "nameserver") {
            expected.push_back(address);
        }
    }
    std::vector<std::string> listed;
    for (const zel::net::ip_address& server : diag_factory().create()->dns_servers()) {
        listed.push_back(server.to_string());
    }
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed, expected);
}

TEST_F(TestExecutor, DestructionDoesNotWaitForAHeldDownload) {
    set_packet_responder_host(holding_host);
    const int held = event_count("held");
    const int ended = event_count("hold-ended");
    auto executor = diag_factory().create();
    ASSERT_TRUE(await_event("held", held + 1));
    executor.reset();
    ASSERT_TRUE(await_event("hold-ended", ended + 1));
    EXPECT_EQ(last_download("127.0.0.2")["outcome"].asString(), "aborted");
}

} // namespace
