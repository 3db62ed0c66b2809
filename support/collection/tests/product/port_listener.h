// port_listener.h: a stand-in for one of the product's services on a loopback port: it
// listens, and a probe's connection completes in the backlog without being accepted. The port
// is fixed and the machine's, so tests hold collection_test::machine_state_turn while it lives.
//
//   const collection_test::port_listener listener(18821);
//   ASSERT_TRUE(listener.listening());
#pragma once
#include <cstdint>

#include <winsock2.h>

#include "framework/core/handles/socket_handles.h"

namespace collection_test {

class port_listener {
public:
    explicit port_listener(uint16_t port) {
        if (winsock_.error() != 0) {
            return;
        }
        socket_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        listening_ = socket_ && bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(socket_.get(), 8) == 0;
    }

    bool listening() const { return listening_; }

private:
    // Declared first: the socket closes before Windows Sockets is cleaned up.
    zel::win::winsock_session winsock_;
    zel::win::unique_socket socket_;
    bool listening_ = false;
};

} // namespace collection_test
