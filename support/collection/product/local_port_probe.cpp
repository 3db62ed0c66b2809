// local_port_probe.cpp: the local port probe (see local_port_probe.h).
#include <winsock2.h> // first: before <windows.h>

#include "support/collection/product/local_port_probe.h"

#include "framework/core/handles/socket_owners.h"

namespace zel::support {

namespace {

// Finds out whether a local TCP port is being listened on by making a real connection to it from a
// fresh socket. The steps depend on each other, so the first one that fails records its code and
// ends the probe. Callers give addresses and ports in host byte order, and this helper alone swaps
// them to network order.
sockaddr_in ipv4_address(uint32_t address, uint16_t port) {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_addr.s_addr = htonl(address);
    socket_address.sin_port = htons(port);
    return socket_address;
}

} // namespace

bool probe_local_port(const stats_report& report, uint16_t port) {
    const win::unique_socket probe(socket(AF_INET, SOCK_STREAM, 0));
    if (!probe) {
        report.error(static_cast<uint32_t>(WSAGetLastError()), L"socket-%u", unsigned{port});
        return false;
    }
    // Port 0 lets the system pick a free local port, so the probe does not claim the port it
    // tests.
    const sockaddr_in any = ipv4_address(INADDR_ANY, 0);
    if (bind(probe.get(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == SOCKET_ERROR) {
        report.error(static_cast<uint32_t>(WSAGetLastError()), L"bind-%u", unsigned{port});
        return false;
    }
    const sockaddr_in local = ipv4_address(INADDR_LOOPBACK, port);
    if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == SOCKET_ERROR) {
        report.error(static_cast<uint32_t>(WSAGetLastError()), L"connect-%u", unsigned{port});
        return false;
    }
    // The connection alone answers the question, so no data is sent and the result of the shutdown
    // is not needed.
    shutdown(probe.get(), SD_BOTH);
    return true;
}

} // namespace zel::support
