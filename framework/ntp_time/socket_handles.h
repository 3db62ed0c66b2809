// socket_handles.h: owners of a Windows Sockets start-up, a socket and a resolved address list.
//
//   zel::ntp_time::detail::winsock_session session;      // WSAStartup 2.2 ... WSACleanup
//   zel::ntp_time::detail::unique_socket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
//   zel::ntp_time::detail::unique_addrinfo addresses(found);
#pragma once
#include "framework/core/handles/basic_unique_handle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zel::ntp_time::detail {

struct socket_traits {
    using handle_type = SOCKET;
    static handle_type empty() noexcept { return INVALID_SOCKET; }
    static void close(handle_type handle) noexcept { closesocket(handle); }
};

struct addrinfo_traits {
    using handle_type = addrinfo*;
    static handle_type empty() noexcept { return nullptr; }
    static void close(handle_type handle) noexcept { freeaddrinfo(handle); }
};

using unique_socket = win::basic_unique_handle<socket_traits>;
using unique_addrinfo = win::basic_unique_handle<addrinfo_traits>;

// One use of Windows Sockets: started at construction, ended at destruction when it started.
class winsock_session {
public:
    winsock_session() noexcept {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~winsock_session() {
        if (started_) {
            WSACleanup();
        }
    }
    winsock_session(const winsock_session&) = delete;
    winsock_session& operator=(const winsock_session&) = delete;

    bool started() const noexcept { return started_; }

private:
    bool started_ = false;
};

} // namespace zel::ntp_time::detail
