// address_standin.cpp: the external-address stand-in (see address_standin.h).
#include "support/collection/tests/health/network/address_standin.h"

#include <ws2tcpip.h>

#include <atomic>

namespace collection_test {

namespace {

// Address and port go into the structure in network byte order, so callers pass the port as a
// plain number.
sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A listening socket on a free loopback port.
unique_socket listen_on_loopback(unsigned short& port) {
    unique_socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // Port 0 lets the system choose a free one; getsockname then reads back which it was. The
    // steps run in this order and stop at the first that fails, and port is then left as the
    // caller set it.
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
        return unique_socket();
    }
    port = ntohs(address.sin_port);
    return listener;
}

std::wstring host_text(unsigned short port) { return L"127.0.0.1:" + std::to_wstring(port); }

} // namespace

std::string http_answer(const char* status_line, const std::string& body) {
    return std::string(status_line) + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

address_standin::address_standin(std::string answer) : answer_(std::move(answer)) {
    WSAStartup(MAKEWORD(2, 2), &winsock_);
    listener_ = listen_on_loopback(port_);
    // Started last, because serve() reads the listener and the answer from its first step.
    server_ = std::thread([this] { serve(); });
}

address_standin::~address_standin() {
    // The server waits in accept: one last connection of our own wakes it to see the stop.
    std::atomic_ref<bool>(stopping_).store(true);
    unique_socket wake(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const sockaddr_in address = loopback(port_);
    connect(wake.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // The thread uses the listener until it returns, so it is joined before the socket is closed,
    // and Winsock is released after both.
    server_.join();
    listener_.reset();
    WSACleanup();
}

std::wstring address_standin::host() const { return host_text(port_); }

void address_standin::serve() {
    // Without a listener the thread ends at once. Clients are served one after another, each on
    // its own connection.
    while (listener_) {
        unique_socket client(accept(listener_.get(), nullptr, nullptr));
        if (std::atomic_ref<bool>(stopping_).load() || !client) {
            return;
        }
        // Read the request's head, then answer and close.
        std::string request;
        char buffer[1024];
        // The head can arrive in pieces, so it is gathered until the blank line that ends it. A
        // client that closes or fails earlier ends the loop too, and the answer is still sent.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int received = recv(client.get(), buffer, sizeof buffer, 0);
            if (received <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(received));
        }
        send(client.get(), answer_.data(), static_cast<int>(answer_.size()), 0);
        // Tells the client that no more bytes follow; the socket itself closes at the end of the
        // round.
        shutdown(client.get(), SD_SEND);
    }
}

std::wstring closed_port_host() {
    WSADATA winsock{};
    WSAStartup(MAKEWORD(2, 2), &winsock);
    unsigned short port = 0;
    listen_on_loopback(port); // closed again at once: nothing listens there any more
    WSACleanup();
    return host_text(port);
}

} // namespace collection_test
