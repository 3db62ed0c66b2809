// icmp_echo.h: one ICMP echo request through IP Helper, over IPv4 (IcmpSendEcho) or IPv6
// (Icmp6SendEcho2), with the handle owner and the reply record the ping and the trace route
// share.
//
// The reply buffer is sized as the system documents it: one reply record, the payload, 8 bytes
// for an ICMP error and, for IPv6, an IO_STATUS_BLOCK (52 and 68 bytes for a 16-byte payload).
//
//   const zel::net_diag::icmp_handle icmp = zel::net_diag::open_icmp_handle(AF_INET);
//   if (!icmp) return GetLastError();
//   const auto reply = zel::net_diag::send_echo(icmp.get(), destination, payload, nullptr, 5000);
//   if (!reply) return GetLastError();   // e.g. 11010, timed out
#pragma once
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/net/model/ip_address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

namespace zel::net_diag {

struct icmp_handle_traits {
    using handle_type = HANDLE;
    static handle_type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(handle_type handle) noexcept { IcmpCloseHandle(handle); }
};
using icmp_handle = win::basic_unique_handle<icmp_handle_traits>;

// The header lacks the IPv6 reply record; its address part is packed (port at 0, address at 6).
#pragma pack(push, 1)
struct ipv6_address_ex {
    USHORT sin6_port;
    ULONG sin6_flowinfo;
    USHORT sin6_addr[8];
    ULONG sin6_scope_id;
};
#pragma pack(pop)
static_assert(offsetof(ipv6_address_ex, sin6_addr) == 6);

struct icmpv6_echo_reply {
    ipv6_address_ex Address;
    ULONG Status;
    unsigned int RoundTripTime;
};
static_assert(sizeof(icmpv6_echo_reply) == 36);

// The reply buffer size for a payload of this size (family 2 or 23).
uint32_t echo_reply_buffer_size(uint16_t family, uint32_t payload_size);

// IcmpCreateFile for family 2, Icmp6CreateFile for 23; empty with the last error set.
icmp_handle open_icmp_handle(uint16_t family);

struct echo_reply {
    uint32_t status = 0; // IP_SUCCESS (0) for an echo reply, e.g. 11013 from a router
    net::ip_address address;
    uint32_t round_trip_ms = 0;
};

// One request on a handle of the destination's family. A reply gives the first one; otherwise
// nothing, with the thread's last error saying why. The IPv6 form sends from the unspecified
// address.
std::optional<echo_reply> send_echo(HANDLE icmp, const net::ip_address& destination, std::span<const uint8_t> payload,
                                    IP_OPTION_INFORMATION* options, uint32_t timeout_ms);

} // namespace zel::net_diag
