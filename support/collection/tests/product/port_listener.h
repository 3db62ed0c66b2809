// port_listener.h: a stand-in for one of the product's services on a loopback port: it
// listens, and a probe's connection completes in the backlog without being accepted. The port
// is fixed and the machine's, so tests hold collection_test::machine_state_turn while it lives.
//
//   const collection_test::port_listener listener(18821);
//   ASSERT_TRUE(listener.listening());
#pragma once
#include <cstdint>

#include <winsock2.h>

namespace collection_test {

class port_listener {
public:
    explicit port_listener(uint16_t port) {
        started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0;
        socket_ = started_ ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        listening_ = socket_ != INVALID_SOCKET &&
                     bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(socket_, 8) == 0;
    }
    ~port_listener() {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
        }
        if (started_) {
            WSACleanup();
        }
    }
    port_listener(const port_listener&) = delete;
    port_listener& operator=(const port_listener&) = delete;

    bool listening() const { return listening_; }

private:
    WSADATA data_{};
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    bool listening_ = false;
};

} // namespace collection_test
