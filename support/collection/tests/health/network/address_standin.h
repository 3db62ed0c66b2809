// address_standin.h: a plain-HTTP stand-in for the external-address service on 127.0.0.1: every
// connection gets the same canned answer, whatever it asked. It listens from construction until
// it goes; its host text carries the port.
//
//   address_standin service("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7");
//   get_external_ip(service.host());   // 203.0.113.7
#pragma once
#include <winsock2.h>

#include "framework/core/handles/basic_unique_handle.h"

#include <string>
#include <thread>

namespace collection_test {

struct socket_close_traits {
    using handle_type = SOCKET;
    static handle_type empty() noexcept { return INVALID_SOCKET; }
    static void close(handle_type handle) noexcept { closesocket(handle); }
};
using unique_socket = zel::win::basic_unique_handle<socket_close_traits>;

// A "200 OK" (or other status) answer with the body and its length.
std::string http_answer(const char* status_line, const std::string& body);

class address_standin {
public:
    explicit address_standin(std::string answer);
    ~address_standin();
    address_standin(const address_standin&) = delete;
    address_standin& operator=(const address_standin&) = delete;

    // "127.0.0.1:<port>".
    std::wstring host() const;

private:
    void serve();

    WSADATA winsock_{};
    std::string answer_;
    unique_socket listener_;
    unsigned short port_ = 0;
    bool stopping_ = false;
    std::thread server_;
};

// "127.0.0.1:<port>" of a port nothing listens on.
std::wstring closed_port_host();

} // namespace collection_test
