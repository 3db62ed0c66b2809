// ping_probe.h: CPing, the echo probe of the trace route: one ICMP echo request with a chosen
// TTL, type of service and flags to a host given as text.
//
// Every probe resolves the host text (numeric in the trace), opens its own ICMP handle and
// sends a payload of the byte 'E' (fill_data). A probe with a source address resolves the
// source and then sends nothing (no caller uses one). On false the thread's last error says
// why; no_icmp_handle in the reply tells the trace that no probe can be sent at all.
//
//   CPing ping;
//   CPing::echo_reply reply;
//   if (ping.ping_ipv4(L"127.0.0.1", reply, 1, 5000, 32, 0, false, false, L"")) use(reply.address);
#pragma once
#include "framework/net/model/ip_address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::net_diag {

class CPing {
public:
    struct echo_reply {
        net::ip_address address; // the replying host (a router after the TTL ran out)
        uint32_t round_trip_ms = 0;
        uint32_t status = 0;     // ICMP status, e.g. IP_TTL_EXPIRED_TRANSIT from a router
        bool no_icmp_handle = false;
    };

    virtual ~CPing() = default;

    bool ping_ipv4(const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms, uint16_t size,
                   uint8_t type_of_service, bool dont_fragment, bool reverse_route, const std::wstring& source);
    bool ping_ipv6(const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms, uint16_t size,
                   uint8_t type_of_service, bool dont_fragment, bool reverse_route, const std::wstring& source);

protected:
    // The request payload: every byte 0x45.
    virtual void fill_data(std::vector<uint8_t>& buffer);

private:
    bool ping(int family, const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms,
              uint16_t size, uint8_t type_of_service, bool dont_fragment, bool reverse_route,
              const std::wstring& source);
};

} // namespace zel::net_diag
