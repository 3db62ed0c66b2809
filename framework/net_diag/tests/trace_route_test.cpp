// trace_route_test.cpp: the trace route to 127.0.0.1 for real (one hop), and routes with routers,
// silent hops and refusing watchers through the probe senders a user may replace (loopback has
// no routers).
#include "framework/net_diag/trace/trace_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <winsock2.h>
#include <iphlpapi.h>

namespace zel::net_diag {
namespace {

const net::ip_address destination("127.0.0.1");

// One probe's answer: the reply, or a failure with its error.
struct probe_outcome {
    // Empty means that the probe fails and error becomes the thread's last error.
    std::optional<CPing::echo_reply> reply;
    DWORD error = IP_REQ_TIMED_OUT;
};
using route_script = std::function<probe_outcome(uint8_t ttl, int probe)>;

// The default status 0 is the destination's own success; a router's answer passes
// IP_TTL_EXPIRED_TRANSIT. The final false says that the ICMP handle was there.
probe_outcome answer(const char* from, uint32_t time_ms, uint32_t status = 0) {
    return {CPing::echo_reply{net::ip_address(from), time_ms, status, false}};
}

// The empty outcome keeps its default error, so play() fails the probe with IP_REQ_TIMED_OUT.
probe_outcome silence() {
    return {};
}

// Plays a route, records what each probe was asked to send and what the watchers saw.
class scripted_trace : public CTraceRoute {
public:
    explicit scripted_trace(route_script script) : script_(std::move(script)) {}

    std::vector<std::wstring> probe_targets;
    std::vector<uint8_t> probe_ttls;
    // Counts IPv4 notifications alone, since on_probe_ipv6 is not overridden here.
    int probe_notifications = 0;
    int ipv6_probes = 0;
    int ipv6_hops = 0;
    // The TTL whose finished hop is refused; empty refuses none.
    std::optional<uint8_t> refuse_hop;
    // The TTL whose probes are refused; the first answered one already ends the trace.
    std::optional<int> refuse_probe_of_ttl;

protected:
    bool send_probe_ipv4(const std::wstring& target, CPing::echo_reply& reply, uint8_t ttl, uint32_t timeout_ms,
                         uint16_t size, uint8_t, bool, bool, const std::wstring&) override {
        return play(target, reply, ttl, timeout_ms, size);
    }
    bool send_probe_ipv6(const std::wstring& target, CPing::echo_reply& reply, uint8_t ttl, uint32_t timeout_ms,
                         uint16_t size, uint8_t, bool, bool, const std::wstring&) override {
        ++ipv6_probes;
        return play(target, reply, ttl, timeout_ms, size);
    }
    bool on_probe_ipv4(int, const CPing::echo_reply&) override {
        ++probe_notifications;
        // The watcher is not told the TTL, so it is taken from the record: play() has stored the
        // current probe's TTL last before the trace notifies.
        return !refuse_probe_of_ttl || probe_ttls.back() != *refuse_probe_of_ttl;
    }
    bool on_hop_ipv4(uint8_t ttl, const hop_info&) override { return !refuse_hop || ttl != *refuse_hop; }
    bool on_hop_ipv6(uint8_t, const hop_info&) override {
        ++ipv6_hops;
        return true;
    }

private:
    // Stands in for the network: checks the fixed settings, records the probe, asks the script and
    // hands its outcome back the way CPing does.
    bool play(const std::wstring& target, CPing::echo_reply& reply, uint8_t ttl, uint32_t timeout_ms, uint16_t size) {
        EXPECT_EQ(timeout_ms, 5000u);
        EXPECT_EQ(size, 32u);
        probe_targets.push_back(target);
        probe_ttls.push_back(ttl);
        // Numbers the probe within its TTL by counting the entries so far, this one included:
        // after {1, 1, 1, 2} a TTL of 2 gives probe 1.
        const int probe = static_cast<int>(std::count(probe_ttls.begin(), probe_ttls.end(), ttl));
        const probe_outcome outcome = script_(ttl, probe);
        if (!outcome.reply) {
            // The trace reads the hop's error from the thread's last error. The reply stays
            // untouched, so no_icmp_handle is false and the trace goes on.
            SetLastError(outcome.error);
            return false;
        }
        reply = *outcome.reply;
        return true;
    }

    route_script script_;
};

TEST(trace_route, 127_0_0_1_is_one_hop_away) {
    CTraceRoute trace;
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv4(L"127.0.0.1", hops)) << GetLastError();
    // Must hold before hops[0] is read.
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].error, 0u);
    EXPECT_EQ(hops[0].address.to_string(), "127.0.0.1");
    // Loopback may answer in 0 ms, so only the order of the times is checked, not their values.
    EXPECT_LE(hops[0].min_ms, hops[0].avg_ms);
    EXPECT_LE(hops[0].avg_ms, hops[0].max_ms);
}

// Wine has no ICMPv6: a trace that cannot send a single probe fails (rather than reporting 30
// silent hops), so callers fall back to IPv4. An IPv6 trace is seen only on Windows.
TEST(trace_route, no_icmp_handle_fails_the_trace_with_its_error) {
    CTraceRoute trace;
    std::vector<CTraceRoute::hop_info> hops;
    EXPECT_FALSE(trace.trace_ipv6(L"::1", hops));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_TRUE(hops.empty());
}

TEST(trace_route, an_ipv6_trace_of_an_ipv4_literal_fails_at_resolution) {
    CTraceRoute trace;
    // Starts with one entry to show that a trace empties the list even when it fails before its
    // first probe.
    std::vector<CTraceRoute::hop_info> hops{CTraceRoute::hop_info{}};
    EXPECT_FALSE(trace.trace_ipv6(L"127.0.0.1", hops));
    EXPECT_NE(GetLastError(), 0u); // the system's own code
    EXPECT_TRUE(hops.empty());
}

TEST(trace_route, no_host_is_not_this_computer) {
    CTraceRoute trace;
    std::vector<CTraceRoute::hop_info> hops;
    EXPECT_FALSE(trace.trace_ipv4(L"", hops));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND));
    EXPECT_TRUE(hops.empty());
}

TEST(trace_route, a_router_then_the_destination) {
    // The probe number serves as the time: TTL 1 gives 1, 2 and 3 ms, so the minimum is 1, the
    // average 6 / 3 = 2 and the maximum 3. The second hop's address equals the destination, which
    // ends the trace.
    scripted_trace trace([](uint8_t ttl, int probe) {
        return ttl == 1 ? answer("10.0.0.1", static_cast<uint32_t>(probe), IP_TTL_EXPIRED_TRANSIT)
                        : answer("127.0.0.1", 7);
    });
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv4(L"127.0.0.1", hops));
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].error, 0u) << "a router's TTL-expired answer is an answered probe";
    EXPECT_EQ(hops[0].address.to_string(), "10.0.0.1");
    EXPECT_EQ(hops[0].min_ms, 1u);
    EXPECT_EQ(hops[0].avg_ms, 2u);
    EXPECT_EQ(hops[0].max_ms, 3u);
    EXPECT_EQ(hops[1].address.to_string(), "127.0.0.1");
    EXPECT_EQ(hops[1].avg_ms, 7u);
    // Two hops of three probes, each sent to the numeric text of the resolved address.
    EXPECT_EQ(trace.probe_targets, std::vector<std::wstring>(6, L"127.0.0.1"));
    EXPECT_EQ(trace.probe_ttls, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2}));
}

// The family chosen by trace_ipv6 has to reach both the sender and the watcher: 2 hops of 3 probes
// make 6 calls of the IPv6 sender and 2 of the IPv6 hop watcher.
TEST(trace_route, an_ipv6_route_goes_through_the_ipv6_probe_and_watcher) {
    scripted_trace trace([](uint8_t ttl, int) {
        return ttl == 1 ? answer("fe80::1", 1, IP_TTL_EXPIRED_TRANSIT) : answer("::1", 2);
    });
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv6(L"::1", hops));
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].address.to_string(), "fe80::1");
    EXPECT_EQ(hops[1].address.to_string(), "::1");
    EXPECT_EQ(trace.probe_targets.front(), L"::1");
    EXPECT_EQ(trace.ipv6_probes, 6);
    EXPECT_EQ(trace.ipv6_hops, 2);
}

TEST(trace_route, a_silent_router_gives_an_error_hop_and_the_trace_goes_on) {
    scripted_trace trace([](uint8_t ttl, int) { return ttl == 1 ? silence() : answer("127.0.0.1", 2); });
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv4(L"127.0.0.1", hops));
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].error, static_cast<uint32_t>(IP_REQ_TIMED_OUT));
    // No probe was answered, so the address keeps family 0, which cannot match the destination.
    EXPECT_EQ(hops[0].address.family, 0u);
    // The minimum starts at the largest uint32_t during the trace; a sum of 0 shows that this
    // start value does not leak out.
    EXPECT_EQ(hops[0].min_ms + hops[0].avg_ms + hops[0].max_ms, 0u);
    EXPECT_EQ(trace.probe_ttls, (std::vector<uint8_t>{1, 2, 2, 2})) << "the first silence ends the hop";
}

// The address comes from probe 1, while its 5 ms are dropped: a hop with an error has no times,
// even if part of it was measured.
TEST(trace_route, a_hop_keeps_its_answered_probe_when_the_next_times_out) {
    scripted_trace trace([](uint8_t ttl, int probe) {
        if (ttl == 1) {
            return probe == 1 ? answer("10.0.0.1", 5, IP_TTL_EXPIRED_TRANSIT) : silence();
        }
        return answer("127.0.0.1", 1);
    });
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv4(L"127.0.0.1", hops));
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].address.to_string(), "10.0.0.1");
    EXPECT_EQ(hops[0].error, static_cast<uint32_t>(IP_REQ_TIMED_OUT));
    EXPECT_EQ(hops[0].min_ms + hops[0].avg_ms + hops[0].max_ms, 0u);
    // One answered probe at TTL 1 and three at TTL 2; the probe that timed out is not reported to
    // the watcher.
    EXPECT_EQ(trace.probe_notifications, 1 + 3);
}

TEST(trace_route, an_unreached_destination_gives_30_hops) {
    scripted_trace trace([](uint8_t, int) { return answer("10.0.0.9", 1, IP_TTL_EXPIRED_TRANSIT); });
    std::vector<CTraceRoute::hop_info> hops;
    ASSERT_TRUE(trace.trace_ipv4(L"127.0.0.1", hops));
    EXPECT_EQ(hops.size(), 30u);
}

TEST(trace_route, a_refusing_watcher_stops_the_trace_with_1223) {
    const auto routers = [](uint8_t ttl, int) {
        const std::string router = "10.0.0." + std::to_string(ttl);
        return answer(router.c_str(), 1, IP_TTL_EXPIRED_TRANSIT);
    };
    {
        scripted_trace trace(routers);
        // Hops 1 and 2 were accepted and stay in the list although the trace returns false.
        trace.refuse_hop = 3;
        std::vector<CTraceRoute::hop_info> hops;
        EXPECT_FALSE(trace.trace_ipv4(L"127.0.0.1", hops));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
        EXPECT_EQ(hops.size(), 2u) << "the refused hop is not added";
    }
    {
        scripted_trace trace(routers);
        // TTL 1 takes three probes and TTL 2 one, so 4 are sent. The second hop is unfinished and
        // is not added, which leaves 1.
        trace.refuse_probe_of_ttl = 2;
        std::vector<CTraceRoute::hop_info> hops;
        EXPECT_FALSE(trace.trace_ipv4(L"127.0.0.1", hops));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
        EXPECT_EQ(hops.size(), 1u);
        EXPECT_EQ(trace.probe_ttls.size(), 4u) << "stopped at the first probe of TTL 2";
    }
}

// The probe payload: 32 bytes of 'E'.
class payload_probe : public CPing {
public:
    std::vector<uint8_t> filled() {
        // Starts as zeros, so a byte that fill_data skipped would show.
        std::vector<uint8_t> buffer(32);
        fill_data(buffer);
        return buffer;
    }
};

TEST(trace_route, probes_carry_32_bytes_of_e) {
    EXPECT_EQ(payload_probe().filled(), std::vector<uint8_t>(32, 0x45));
}

TEST(trace_route, a_probe_from_a_source_address_sends_nothing) {
    CPing ping;
    CPing::echo_reply reply;
    // The source is a valid address, so the failure comes from having a source at all and not from
    // its look-up.
    EXPECT_FALSE(ping.ping_ipv4(L"127.0.0.1", reply, 64, 5000, 32, 0, false, false, L"127.0.0.1"));
    // The reply is untouched, its address still without a family.
    EXPECT_EQ(reply.address.family, 0u);
}

} // namespace
} // namespace zel::net_diag
