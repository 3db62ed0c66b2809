// socket_owners.h: the owners of a Windows Sockets start-up and of a socket. Header only: its
// users link ws2_32 themselves.
//
//   zel::win::winsock_session session;             // WSAStartup 2.2 ... WSACleanup
//   if (session.error() != 0) fail(session.error());
//   zel::win::unique_socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
//   if (!s) fail(WSAGetLastError());
#pragma once
#include <winsock2.h>

#include "framework/core/handles/basic_unique_handle.h"

namespace zel::win {

struct socket_traits {
    using handle_type = SOCKET;
    static handle_type empty() noexcept { return INVALID_SOCKET; }
    static void close(handle_type handle) noexcept { closesocket(handle); }
};

using unique_socket = basic_unique_handle<socket_traits>;

// Windows Sockets for the owner's life; a failed start is kept as its error and not cleaned up.
class winsock_session {
public:
    // WSAStartup's shape, so that tests can hand in a start that fails.
    using startup_function = int(WSAAPI*)(WORD version, LPWSADATA data);

    winsock_session() noexcept : winsock_session(MAKEWORD(2, 2), &WSAStartup) {}
    winsock_session(WORD version, startup_function startup) noexcept {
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

private:
    int error_ = 0;
};

} // namespace zel::win
