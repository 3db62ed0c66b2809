// socket_address.h: zel::net::ip_address to and from the system's socket addresses.
//
//   const net::ip_address address = to_ip_address(info->ai_addr);   // family 0 for AF_UNIX etc.
//   const sockaddr_in6 socket = to_sockaddr_in6(address);
#pragma once
#include "framework/net/model/ip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zel::net_diag {

// IPv4 and IPv6 socket addresses give their address; any other family (or null) family 0.
net::ip_address to_ip_address(const sockaddr* address);
// Port, flow information and scope are 0.
sockaddr_in to_sockaddr_in(const net::ip_address& address);
sockaddr_in6 to_sockaddr_in6(const net::ip_address& address);
net::ip_address ipv4_address(uint32_t network_order);
net::ip_address ipv6_address(const uint8_t (&bytes)[16]);

} // namespace zel::net_diag
