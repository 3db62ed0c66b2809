// trace_route.h: CTraceRoute, the route to a host hop by hop over IPv4 or IPv6.
//
// The host is resolved once (its first address of the family is the destination); then for
// TTL 1 to 30 up to three echo probes of 32 bytes go to the destination's numeric text with a
// 5 s time-out each. A hop holds the address of its last answered probe and the minimum,
// average (sum / 3) and maximum times; the first unanswered probe ends the hop, which then
// carries that error and zero times (a router's TTL-expired answer is an answered probe). The
// trace ends true when a hop's address is the destination or after 30 hops. It ends false, with
// the thread's last error, when the host cannot be resolved, when no ICMP handle can be opened
// (Icmp6CreateFile where the system has no ICMPv6), or with 1223 when a notification answers
// false. Everything runs on the calling thread.
//
// The notifications (on_probe_*, on_hop_*) and the probe senders (send_probe_*) are virtual:
// users watch or stop a trace, and tests play routers that way.
//
//   CTraceRoute trace;
//   std::vector<CTraceRoute::hop_info> hops;
//   if (!trace.trace_ipv4(L"127.0.0.1", hops)) return GetLastError();
#pragma once
#include "framework/net/model/ip_address.h"
#include "framework/net_diag/trace/ping_probe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::net_diag {

class CTraceRoute {
public:
    struct hop_info {
        uint32_t error = 0; // the first failed probe's error, 0 when all were answered
        net::ip_address address; // family 0 when no probe was answered
        uint32_t min_ms = 0;
        uint32_t avg_ms = 0;
        uint32_t max_ms = 0;
    };

    static constexpr uint8_t max_hops = 30;
    static constexpr int probes_per_hop = 3;
    static constexpr uint32_t probe_timeout_ms = 5000;
    static constexpr uint16_t probe_size = 32;

    virtual ~CTraceRoute() = default;

    bool trace_ipv4(const std::wstring& host, std::vector<hop_info>& hops);
    bool trace_ipv6(const std::wstring& host, std::vector<hop_info>& hops);

protected:
    // False stops the trace.
    virtual bool on_probe_ipv6(int probe, const CPing::echo_reply& reply);
    virtual bool on_probe_ipv4(int probe, const CPing::echo_reply& reply);
    virtual bool on_hop_ipv6(uint8_t ttl, const hop_info& hop);
    virtual bool on_hop_ipv4(uint8_t ttl, const hop_info& hop);
    virtual bool send_probe_ipv4(const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl,
                                 uint32_t timeout_ms, uint16_t size, uint8_t type_of_service, bool dont_fragment,
                                 bool reverse_route, const std::wstring& source);
    virtual bool send_probe_ipv6(const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl,
                                 uint32_t timeout_ms, uint16_t size, uint8_t type_of_service, bool dont_fragment,
                                 bool reverse_route, const std::wstring& source);

private:
    bool trace(int family, const std::wstring& host, std::vector<hop_info>& hops);
    bool send_probe(int family, const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl);
    bool on_probe(int family, int probe, const CPing::echo_reply& reply);
    bool on_hop(int family, uint8_t ttl, const hop_info& hop);
};

} // namespace zel::net_diag
