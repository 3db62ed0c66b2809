// socket_address.cpp: see socket_address.h.
#include "framework/net_diag/resolve/socket_address.h"

#include <algorithm>
#include <cstring>

namespace zel::net_diag {

// Copies raw address bytes between the system's socket structures and ip_address. They stay in
// network order both ways, so nothing is byte-swapped. to_ip_address picks the IPv4 or IPv6
// builder by the family tag, while the two to_sockaddr functions do not look at the address's own
// family: the caller must pick the one that matches.
net::ip_address ipv4_address(uint32_t network_order) {
    net::ip_address result;
    result.family = net::ip_address::family_ipv4;
    // The integer's bytes already lie in network order in memory, so the first octet lands at
    // index 0 on any host.
    std::memcpy(result.address.data(), &network_order, 4);
    return result;
}

net::ip_address ipv6_address(const uint8_t (&bytes)[16]) {
    net::ip_address result;
    result.family = net::ip_address::family_ipv6;
    std::copy(std::begin(bytes), std::end(bytes), result.address.begin());
    return result;
}

net::ip_address to_ip_address(const sockaddr* address) {
    if (address != nullptr && address->sa_family == AF_INET) {
        return ipv4_address(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    }
    if (address != nullptr && address->sa_family == AF_INET6) {
        return ipv6_address(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
    }
    return {};
}

sockaddr_in to_sockaddr_in(const net::ip_address& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    std::memcpy(&result.sin_addr, address.address.data(), 4);
    return result;
}

sockaddr_in6 to_sockaddr_in6(const net::ip_address& address) {
    sockaddr_in6 result{};
    result.sin6_family = AF_INET6;
    std::memcpy(&result.sin6_addr, address.address.data(), 16);
    return result;
}

} // namespace zel::net_diag
