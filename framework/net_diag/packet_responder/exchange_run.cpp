// exchange_run.cpp: see exchange_run.h.
#include "framework/net_diag/packet_responder/exchange_run.h"

#include <ws2tcpip.h>

#include "framework/core/exceptions/format.h"
#include "framework/core/handles/socket_owners.h"
#include "framework/core/log/logging_base.h"
#include "framework/net_diag/net_diag_log.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace zel::net_diag {

namespace {

// The stop's message on the cancellation socket, with its terminating zero byte.
constexpr char cancel_message[] = "cancel";

// Runs one test: run sets up the cancellation socket and its stop callback, then run_endpoint
// plays each endpoint in turn and receive checks the expected chunks. The first failure travels
// back up as a filled optional and ends the test, while an empty optional means carry on.
class exchange_runner : private log::logging_base {
public:
    exchange_runner(const sockaddr_in& target, test_stopper& stopper)
        : logging_base(net_diag_tag), target_(target), stopper_(stopper) {}

    packet_responder_result run(const packet_responder_test& test) {
        open_cancel_socket();
        if (cancel_socket_) {
            const SOCKET socket = cancel_socket_.get();
            cancel_registration_ = stopper_.register_callback(
                [socket] { send(socket, cancel_message, sizeof(cancel_message), 0); });
        } else {
            log(log::level::error)
                << "Creating of cancellation socket has failed. It won't be possible to cancel the test.";
        }
        // Endpoints after a failed one are not tried; a test without endpoints succeeds with code
        // 0.
        for (const packet_responder_endpoint& endpoint : test) {
            if (const std::optional<packet_responder_result> failed = run_endpoint(endpoint)) {
                return *failed;
            }
        }
        return {};
    }

private:
    // A TCP socket connected to itself: what a stop sends on it arrives on it and ends a wait.
    void open_cancel_socket() {
        // The socket stays in this local owner until the self-connection stands, so an early
        // return closes it and leaves cancel_socket_ empty, which run and receive take as having
        // no cancellation socket.
        win::unique_socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!socket) {
            log_socket_error("Failed to create cancellation socket. (0x%08x)");
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            log_socket_error("Failed to bind cancellation socket. (0x%08x)");
            return;
        }
        int length = sizeof(address);
        // Fetches the port that bind chose, overwriting the zero in address; the connect below
        // needs it to aim at this very socket.
        if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            log_socket_error("Failed to get name of cancel socket. (0x%08x)");
            return;
        }
        // No listen or accept is needed: a TCP socket that connects to its own bound address
        // completes the handshake with itself.
        if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            log_socket_error("Failed to connect cancellation socket to itself. (0x%08x)");
            return;
        }
        cancel_socket_ = std::move(socket);
    }

    std::optional<packet_responder_result> run_endpoint(const packet_responder_endpoint& endpoint) {
        const bool tcp = endpoint.protocol == packet_responder_tcp;
        // One socket serves all exchanges of the endpoint, so a TCP test keeps a single connection
        // throughout.
        const win::unique_socket socket(::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, endpoint.protocol));
        if (!socket) {
            const int error = log_socket_error("Failed to create socket (0x%08x)");
            return packet_responder_result{error, L"Failed to create socket"};
        }
        sockaddr_in target = target_;
        target.sin_port = htons(endpoint.port);
        // A UDP socket is left unconnected; its target comes with each sendto, while a connected
        // TCP socket ignores that address.
        if (tcp && connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
            const int error = log_socket_error("Failed to connect on packet-responder's socket (0x%08x)",
                                               log::level::warning);
            return packet_responder_result{error, L"Failed to connect on packet-responder's socket"};
        }
        // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500 * 1000 =
        // 500000 us.
        const timeval wait_limit{static_cast<long>(endpoint.timeout_ms / 1000),
                                 static_cast<long>((endpoint.timeout_ms % 1000) * 1000)};
        for (const packet_responder_exchange& exchange : endpoint.exchanges) {
            // All request chunks of an exchange go out before its first response chunk is awaited,
            // and the next exchange starts only after these responses matched.
            for (const std::vector<uint8_t>& chunk : exchange.request) {
                if (stopper_.stopped()) {
                    return cancelled();
                }
                if (sendto(socket.get(), reinterpret_cast<const char*>(chunk.data()), static_cast<int>(chunk.size()),
                           0, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == SOCKET_ERROR) {
                    const int error = log_socket_error("Failed to send data to packet responder's socket (0x%08x)",
                                                       log::level::warning);
                    return packet_responder_result{error, L"Failed to send data to packet responder's socket"};
                }
            }
            for (const std::vector<uint8_t>& expected : exchange.response) {
                if (auto failed = receive(socket.get(), expected, wait_limit)) {
                    return failed;
                }
            }
        }
        return std::nullopt;
    }

    // Collects the expected chunk's length (several segments may carry it) and compares it.
    std::optional<packet_responder_result> receive(SOCKET socket, const std::vector<uint8_t>& expected,
                                                   const timeval& wait_limit) {
        std::vector<uint8_t> buffer(expected.size(), 0);
        size_t received = 0;
        while (received < expected.size()) {
            // select overwrites the set with the sockets that are ready, so it is rebuilt for
            // every round.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            if (cancel_socket_) {
                FD_SET(cancel_socket_.get(), &readable);
            }
            timeval limit = wait_limit; // the header takes it as writable
            const int ready = select(0, &readable, nullptr, nullptr, &limit);
            // Each round starts with the full limit, so it bounds the silence between segments,
            // not the whole chunk: with 1000 ms, parts arriving after 900 and 1800 ms are both
            // accepted.
            if (ready == 0) {
                log(log::level::debug) << "'select' timed out.";
                return packet_responder_result{ERROR_TIMEOUT, L"Communication with packet-responder timed out."};
            }
            if (ready == SOCKET_ERROR) {
                const int error = log_socket_error("'select' method failed. (0x%08x)");
                return packet_responder_result{error, L"Failed selecting data from response."};
            }
            // Has to come before recvfrom: when only the cancellation socket woke select, the test
            // socket has nothing to read and the call would block.
            if (stopper_.stopped()) {
                return cancelled();
            }
            // Asks only for the missing bytes, so on TCP the start of the next chunk stays queued
            // for the next call. Of 10 expected bytes, a first segment of 4 leaves a read of at
            // most 6 at offset 4.
            const int count = recvfrom(socket, reinterpret_cast<char*>(buffer.data() + received),
                                       static_cast<int>(expected.size() - received), 0, nullptr, nullptr);
            if (count == 0) {
                log(log::level::debug) << "Connection to packet-responder has been closed.";
                return packet_responder_result{ERROR_CONNECTION_ABORTED,
                                               L"Connection to packet-responder has been closed."};
            }
            if (count == SOCKET_ERROR) {
                const int error = log_socket_error("Failed to receive data from packet responder (0x%08x)");
                return packet_responder_result{error, L"Failed to receive data from packet responder"};
            }
            received += static_cast<size_t>(count);
        }
        // Compared only once the full length is in: a wrong answer that is also too short ends as
        // a time-out or a closed connection, not as invalid data.
        if (buffer != expected) {
            log(log::level::debug) << "Packet responder returned unexpected content";
            return packet_responder_result{ERROR_INVALID_DATA, L"Packet responder returned unexpected content"};
        }
        return std::nullopt;
    }

    packet_responder_result cancelled() {
        log(log::level::debug) << "Packet-responder test has been cancelled.";
        return packet_responder_stopped();
    }

    int log_socket_error(const char* format, log::level level = log::level::error) {
        // Read first, because logging may make calls that replace the thread's last error; the
        // saved value is both logged and returned for use as the result code.
        const int error = WSAGetLastError();
        log(level) << zel::format(format, static_cast<unsigned>(error));
        return error;
    }

    const sockaddr_in target_;
    test_stopper& stopper_;
    // Declared in this order so that the registration goes before the socket it sends on.
    win::unique_socket cancel_socket_;
    std::shared_ptr<registrator_intf> cancel_registration_;
};

} // namespace

packet_responder_result run_exchanges(const packet_responder_test& test, const sockaddr_in& target,
                                      test_stopper& stopper) {
    // The runner is a temporary, so the callback is withdrawn and the cancellation socket closed
    // before the caller gets the result.
    return exchange_runner(target, stopper).run(test);
}

} // namespace zel::net_diag
