// socket_handles.h: owners of a Windows Sockets start-up, a socket and a resolved address list.
// Header only; whoever uses it links ws2_32.
//
//   zel::win::winsock_session session;                  // WSAStartup 2.2 ... WSACleanup
//   if (session.error() != 0) fail(session.error());
//   zel::win::unique_socket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
//   if (!udp) fail(WSAGetLastError());
//   zel::win::unique_addrinfo addresses(found);         // freeaddrinfo
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/core/handles/basic_unique_handle.h"

namespace zel::win {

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

using unique_socket = basic_unique_handle<socket_traits>;
using unique_addrinfo = basic_unique_handle<addrinfo_traits>;

// WSAStartup's shape: a test may hand in a start that fails.
using winsock_startup = int(WSAAPI*)(WORD version, LPWSADATA data);

// Windows Sockets for the owner's life; a failed start is kept as its error and not cleaned up.
class winsock_session {
public:
    winsock_session() noexcept : winsock_session(MAKEWORD(2, 2), &WSAStartup) {}
    winsock_session(WORD version, winsock_startup startup) noexcept {
        WSADATA data{};
        error_ = startup(version, &data);
    }
    ~winsock_session() {
        if (error_ == 0) {
            WSACleanup();
        }
    }
    winsock_session(const winsock_session&) = delete;
    winsock_session& operator=(const winsock_session&) = delete;

    int error() const noexcept { return error_; }
    bool started() const noexcept { return error_ == 0; }

private:
    int error_ = 0;
};

} // namespace zel::win
