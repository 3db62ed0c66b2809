// icmp_echo.cpp: see icmp_echo.h.
#include "framework/net_diag/ping/icmp_echo.h"

#include "framework/net_diag/resolve/socket_address.h"

#include <cstring>
#include <vector>

namespace zel::net_diag {

namespace {

// Room for one ICMP error message beside the echoed payload.
constexpr uint32_t icmp_error_size = 8;

// IO_STATUS_BLOCK: a status or pointer and a ULONG_PTR, 8 bytes for a 32-bit process.
constexpr uint32_t io_status_block_size = 2 * sizeof(ULONG_PTR);

} // namespace

// send_echo copies a whole reply record out of a buffer of this size, so the result must not fall
// below that record. An empty payload still leaves room: 36 + 0 + 8 + 8 = 52 bytes for IPv6 in a
// 32-bit process.
uint32_t echo_reply_buffer_size(uint16_t family, uint32_t payload_size) {
    if (family == net::ip_address::family_ipv6) {
        return sizeof(icmpv6_echo_reply) + payload_size + icmp_error_size + io_status_block_size;
    }
    return sizeof(ICMP_ECHO_REPLY) + payload_size + icmp_error_size;
}

icmp_handle open_icmp_handle(uint16_t family) {
    // Both calls report failure as INVALID_HANDLE_VALUE, which is the empty value of
    // icmp_handle_traits, so a failed open tests as false.
    return icmp_handle(family == net::ip_address::family_ipv6 ? Icmp6CreateFile() : IcmpCreateFile());
}

std::optional<echo_reply> send_echo(HANDLE icmp, const net::ip_address& destination, std::span<const uint8_t> payload,
                                    IP_OPTION_INFORMATION* options, uint32_t timeout_ms) {
    // The ICMP calls take the request through a non-const pointer, hence the copy.
    std::vector<uint8_t> request(payload.begin(), payload.end());
    // The calls take the size as a WORD, so a payload must stay within 65535 bytes.
    const auto request_size = static_cast<WORD>(request.size());
    std::vector<uint8_t> buffer(echo_reply_buffer_size(destination.family, request_size));
    const auto buffer_size = static_cast<DWORD>(buffer.size());
    if (destination.family == net::ip_address::family_ipv6) {
        sockaddr_in6 source = to_sockaddr_in6(net::ip_address());
        sockaddr_in6 target = to_sockaddr_in6(destination);
        // Without an event or an APC routine the call blocks until a reply or the time-out, so the
        // local buffers outlive the request. It returns the number of replies, and 0 means
        // failure.
        if (Icmp6SendEcho2(icmp, nullptr, nullptr, nullptr, &source, &target, request.data(), request_size, options,
                           buffer.data(), buffer_size, timeout_ms) == 0) {
            return std::nullopt;
        }
        icmpv6_echo_reply reply;
        std::memcpy(&reply, buffer.data(), sizeof(reply));
        uint8_t bytes[16];
        // The address words are in network order already, so the bytes are copied without
        // swapping.
        std::memcpy(bytes, reply.Address.sin6_addr, sizeof(bytes));
        return echo_reply{reply.Status, ipv6_address(bytes), reply.RoundTripTime};
    }
    IPAddr target;
    // IPAddr is in network order as well: the first four address bytes go in unchanged.
    std::memcpy(&target, destination.address.data(), sizeof(target));
    if (IcmpSendEcho(icmp, target, request.data(), request_size, options, buffer.data(), buffer_size, timeout_ms) ==
        0) {
        return std::nullopt;
    }
    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, buffer.data(), sizeof(reply));
    return echo_reply{reply.Status, ipv4_address(reply.Address), reply.RoundTripTime};
}

} // namespace zel::net_diag
