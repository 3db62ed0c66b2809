// ping_probe.cpp: see ping_probe.h.
#include "framework/net_diag/trace/ping_probe.h"

#include "framework/net_diag/ping/icmp_echo.h"
#include "framework/net_diag/trace/find_address.h"

#include <algorithm>

namespace zel::net_diag {

namespace {

// Record the route (ipexport.h of the toolchain lacks it; IP_FLAG_DF is 2).
constexpr UCHAR ip_flag_reverse = 0x1;

} // namespace

// Keeps the size the caller gave the buffer and overwrites its whole content. A subclass may
// replace the payload, as ping() calls this through the virtual table.
void CPing::fill_data(std::vector<uint8_t>& buffer) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0x45});
}

bool CPing::ping_ipv4(const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms, uint16_t size,
                      uint8_t type_of_service, bool dont_fragment, bool reverse_route, const std::wstring& source) {
    return ping(AF_INET, host, reply, ttl, timeout_ms, size, type_of_service, dont_fragment, reverse_route, source);
}

bool CPing::ping_ipv6(const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms, uint16_t size,
                      uint8_t type_of_service, bool dont_fragment, bool reverse_route, const std::wstring& source) {
    return ping(AF_INET6, host, reply, ttl, timeout_ms, size, type_of_service, dont_fragment, reverse_route, source);
}

// Resolves, opens a handle, sends and copies the answer, in that order; each failing step returns
// false. On failure the address, time and status in reply keep their former values, so callers
// must not read them.
bool CPing::ping(int family, const std::wstring& host, echo_reply& reply, uint8_t ttl, uint32_t timeout_ms,
                 uint16_t size, uint8_t type_of_service, bool dont_fragment, bool reverse_route,
                 const std::wstring& source) {
    // The caller may pass a reply used before; a flag left over from it would make the trace give
    // up.
    reply.no_icmp_handle = false;
    const found_address destination = find_address(host, 0, family);
    if (destination.error != 0) {
        SetLastError(static_cast<DWORD>(destination.error));
        return false;
    }
    const icmp_handle icmp = open_icmp_handle(static_cast<uint16_t>(family));
    // Kept apart from other failures because it would hit each further probe as well. The last
    // error is left as opening the handle set it.
    if (!icmp) {
        reply.no_icmp_handle = true;
        return false;
    }
    IP_OPTION_INFORMATION options{};
    options.Ttl = ttl;
    options.Tos = type_of_service;
    options.Flags = static_cast<UCHAR>((dont_fragment ? IP_FLAG_DF : 0) | (reverse_route ? ip_flag_reverse : 0));
    std::vector<uint8_t> data(size);
    fill_data(data);
    if (!source.empty()) {
        const found_address from = find_address(source, AI_PASSIVE, family);
        if (from.error != 0) {
            SetLastError(static_cast<DWORD>(from.error));
        }
        // Sending from a chosen source is not supported: the probe fails.
        return false;
    }
    // An answer with any status counts, so a router's expired TTL returns true as well; callers
    // tell the two apart by reply.status or by the address.
    const auto answer = send_echo(icmp.get(), destination.address, data, &options, timeout_ms);
    if (!answer) {
        return false;
    }
    reply.address = answer->address;
    reply.round_trip_ms = answer->round_trip_ms;
    reply.status = answer->status;
    return true;
}

} // namespace zel::net_diag
