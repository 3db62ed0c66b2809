// trace_route.cpp: see trace_route.h.
#include "framework/net_diag/trace/trace_route.h"

#include "framework/net_diag/trace/find_address.h"

#include <algorithm>
#include <limits>

#include <winsock2.h>

namespace zel::net_diag {

bool CTraceRoute::trace_ipv4(const std::wstring& host, std::vector<hop_info>& hops) {
    return trace(AF_INET, host, hops);
}

bool CTraceRoute::trace_ipv6(const std::wstring& host, std::vector<hop_info>& hops) {
    return trace(AF_INET6, host, hops);
}

// Sends probes with a TTL of 1, 2 and so on, so that each router on the way answers in turn, and
// stops once the destination itself replies. On false the thread's last error says why, and hops
// keeps the hops accepted so far.
bool CTraceRoute::trace(int family, const std::wstring& host, std::vector<hop_info>& hops) {
    hops.clear();
    const found_address destination = find_address(host, 0, family);
    if (destination.error != 0) {
        SetLastError(static_cast<DWORD>(destination.error));
        return false;
    }
    // The probes get the numeric text, so they all go to this one address, even if the host has
    // several, and need no further name look-up.
    const std::wstring destination_text = numeric_host_text(destination.address);
    bool reached = false;
    for (uint8_t ttl = 1; ttl <= max_hops && !reached; ++ttl) {
        hop_info hop;
        // The largest value, so the first reply always replaces it.
        hop.min_ms = std::numeric_limits<uint32_t>::max();
        uint32_t sum = 0;
        for (int probe = 1; probe <= probes_per_hop; ++probe) {
            // A new reply for each probe, so no field of an earlier answer carries over.
            CPing::echo_reply reply;
            if (!send_probe(family, destination_text, reply, ttl)) {
                if (reply.no_icmp_handle) {
                    // No probe can be sent at all: that is a failed trace, not 30 silent hops.
                    return false;
                }
                // Read before any other call can change the thread's last error.
                hop.error = GetLastError();
                // One silence ends the hop, which spares the time-outs of its remaining probes.
                break;
            }
            sum += reply.round_trip_ms;
            hop.min_ms = std::min(hop.min_ms, reply.round_trip_ms);
            hop.max_ms = std::max(hop.max_ms, reply.round_trip_ms);
            // The last answer wins when different routers reply to the probes of one TTL.
            hop.address = reply.address;
            if (!on_probe(family, probe, reply)) {
                SetLastError(ERROR_CANCELLED);
                return false;
            }
        }
        // Also clears the start value of min_ms and the times of probes answered before the
        // failure.
        if (hop.error != 0) {
            hop.min_ms = hop.avg_ms = hop.max_ms = 0;
        } else {
            // All probes were answered here, so the divisor is right. The division rounds down: 1,
            // 1 and 3 ms give 5 / 3 = 1.
            hop.avg_ms = sum / probes_per_hop;
        }
        // Asked before the hop is stored, so a refused hop does not appear in the list.
        if (!on_hop(family, ttl, hop)) {
            SetLastError(ERROR_CANCELLED);
            return false;
        }
        hops.push_back(hop);
        // A destination that answered once and then timed out still counts as reached, because the
        // hop keeps its address.
        reached = hop.address.family == destination.address.family && hop.address.address == destination.address.address;
    }
    return true;
}

// The source must stay empty: CPing sends nothing when one is given.
bool CTraceRoute::send_probe(int family, const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl) {
    return family == AF_INET6
               ? send_probe_ipv6(destination, reply, ttl, probe_timeout_ms, probe_size, 0, false, false, L"")
               : send_probe_ipv4(destination, reply, ttl, probe_timeout_ms, probe_size, 0, false, false, L"");
}

bool CTraceRoute::on_probe(int family, int probe, const CPing::echo_reply& reply) {
    return family == AF_INET6 ? on_probe_ipv6(probe, reply) : on_probe_ipv4(probe, reply);
}

bool CTraceRoute::on_hop(int family, uint8_t ttl, const hop_info& hop) {
    return family == AF_INET6 ? on_hop_ipv6(ttl, hop) : on_hop_ipv4(ttl, hop);
}

// The default watchers accept everything; an override that returns false ends the trace with
// ERROR_CANCELLED.
bool CTraceRoute::on_probe_ipv6(int, const CPing::echo_reply&) {
    return true;
}

bool CTraceRoute::on_probe_ipv4(int, const CPing::echo_reply&) {
    return true;
}

bool CTraceRoute::on_hop_ipv6(uint8_t, const hop_info&) {
    return true;
}

bool CTraceRoute::on_hop_ipv4(uint8_t, const hop_info&) {
    return true;
}

// An override that returns false has to set the thread's last error, which becomes the hop's
// error, and sets no_icmp_handle only to fail the whole trace.
bool CTraceRoute::send_probe_ipv4(const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl,
                                  uint32_t timeout_ms, uint16_t size, uint8_t type_of_service, bool dont_fragment,
                                  bool reverse_route, const std::wstring& source) {
    return CPing().ping_ipv4(destination, reply, ttl, timeout_ms, size, type_of_service, dont_fragment, reverse_route,
                             source);
}

bool CTraceRoute::send_probe_ipv6(const std::wstring& destination, CPing::echo_reply& reply, uint8_t ttl,
                                  uint32_t timeout_ms, uint16_t size, uint8_t type_of_service, bool dont_fragment,
                                  bool reverse_route, const std::wstring& source) {
    return CPing().ping_ipv6(destination, reply, ttl, timeout_ms, size, type_of_service, dont_fragment, reverse_route,
                             source);
}

} // namespace zel::net_diag
