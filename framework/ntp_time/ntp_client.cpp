// ntp_client.cpp: one NTP exchange over UDP.
#include "framework/ntp_time/ntp_client.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/scoped_handles.h"
#include "framework/core/log/log_client.h"
#include "framework/hashing/random/random.h"
#include "framework/tasks/cancellation/this_task.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace zel::ntp_time::detail {

namespace {

constexpr auto tag = log::make_tag("ntp_client");

std::atomic<resolve_function> resolver{nullptr};

int resolve(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
    // Loaded once, so the null test and the call see the same pointer even if a test swaps the
    // resolver in between.
    const resolve_function seam = resolver.load();
    return seam != nullptr ? seam(host, service, hints, found) : getaddrinfo(host, service, hints, found);
}

// The socket's code; a failure without one is still a failure.
int32_t socket_error() noexcept {
    // Read before anything else, because logging may itself change the thread's last error.
    // Callers take 0 for success, hence the -1 below.
    const int code = WSAGetLastError();
    if (code == 0) {
        log::write_error_line(tag, L"Socket error occurred but WSAGetLastError returned success");
        return -1;
    }
    return code;
}

// A length below sizeof(sockaddr_in) means that `from` was not filled completely. Address and port
// are both in network byte order on either side, so they compare without conversion.
bool same_endpoint(const sockaddr_in& from, int from_length, const sockaddr_in& server) noexcept {
    return from_length >= static_cast<int>(sizeof(sockaddr_in)) && from.sin_family == AF_INET &&
           from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port;
}

// Waits until the socket has a datagram or the time left is over, cut short when the task that
// runs the query is cancelled (tasklib::canceled_exception). 0 when one is there.
int32_t wait_readable(HANDLE readable, std::chrono::milliseconds left) {
    using tasklib::wait_outcome;
    switch (tasklib::this_task::wait_for_object(readable, tasklib::duration::from_milliseconds(left.count()))) {
    case wait_outcome::signalled:
    // A wake without a datagram does no harm: receive_answer tries recvfrom again, gets
    // WSAEWOULDBLOCK and waits for the rest of the time.
    case wait_outcome::woken:
        return 0;
    case wait_outcome::timed_out:
        return WSAETIMEDOUT;
    default:
        // 0 would tell the caller that a datagram is there, so a failed wait without a code
        // becomes -1.
        return GetLastError() != 0 ? static_cast<int32_t>(GetLastError()) : -1;
    }
}

// Receives the server's answer to the request, dropping datagrams of other senders and those
// that do not echo the request, until the 3 s are over.
int32_t receive_answer(SOCKET udp, const sockaddr_in& server, const std::array<uint8_t, ntp_packet_size>& request,
                       std::string& reply) {
    using namespace std::chrono;
    // Auto-reset and initially unsignalled: each satisfied wait resets the event, so the loop
    // never has to.
    const win::ScopedHandle readable(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!readable) {
        return static_cast<int32_t>(GetLastError());
    }
    // WSAEventSelect also makes the socket non-blocking. Without that, recvfrom could block past
    // the deadline and ignore a cancelled task.
    if (WSAEventSelect(udp, readable.get(), FD_READ) == SOCKET_ERROR) {
        return socket_error();
    }
    // Fixed once for the whole loop, so dropped datagrams do not extend the wait: after one at
    // 1200 ms, 1800 ms are left.
    const auto deadline = steady_clock::now() + milliseconds(ntp_reply_timeout_ms);
    std::array<char, ntp_packet_size> buffer{};
    for (;;) {
        // The cast truncates, so less than one millisecond left already counts as timed out.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            return WSAETIMEDOUT;
        }
        sockaddr_in from{};
        int from_length = sizeof(from);
        // Tried before any wait, so an answer that arrived right after the request is taken at
        // once. The buffer holds exactly one packet; a longer datagram fails with WSAEMSGSIZE
        // instead of being cut silently.
        const int received = recvfrom(udp, buffer.data(), static_cast<int>(buffer.size()), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
        const int32_t code = received == SOCKET_ERROR ? socket_error() : 0;
        if (code == WSAEWOULDBLOCK) {
            if (const int32_t waited = wait_readable(readable.get(), left); waited != 0) {
                return waited;
            }
            continue;
        }
        // The sender is checked before the code is returned, so an oversized datagram from a
        // stranger is dropped while one from the server ends the query. With other errors `from`
        // says nothing about a sender, so they pass on to the return below.
        if (!same_endpoint(from, from_length, server) && (code == 0 || code == WSAEMSGSIZE)) {
            continue;
        }
        if (code != 0) {
            return code;
        }
        const std::string_view datagram(buffer.data(), static_cast<size_t>(received));
        // A datagram from the server that fails this check is dropped as well, and the loop goes
        // on.
        if (answers(datagram, request)) {
            reply.assign(datagram);
            return 0;
        }
    }
}

} // namespace

int64_t steady_clock_ns() noexcept {
    // The epoch of the steady clock is arbitrary: only differences between two readings mean
    // anything, and changes to the system time do not affect them.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

resolve_function set_resolver_for_test(resolve_function seam) noexcept {
    return resolver.exchange(seam);
}

NtpClient::NtpClient(std::string host_name) : host_name_(std::move(host_name)) {}

NtpSample NtpClient::query() {
    NtpPacket packet = NtpPacket::request();
    // The 64 random bits fill both halves of the transmit field, high half first:
    // 0x0000000100000002 gives {1, 2}. As the field then carries no time, the send time is kept in
    // t1 instead.
    const uint64_t nonce = crypto::random64();
    packet.transmit = {static_cast<uint32_t>(nonce >> 32), static_cast<uint32_t>(nonce)};
    const auto request = packet.serialize();
    const int64_t t1 = steady_clock_ns();
    std::string reply;
    if (const int32_t code = exchange(request, reply); code != 0) {
        throw exceptions::error(code, "NTP query of %s failed", host_name_.c_str());
    }
    // Read before the reply is checked, so that the checks do not count as network delay.
    const int64_t t4 = steady_clock_ns();
    // The length comes first because the following steps read the fields of a full packet.
    if (reply.size() < ntp_packet_size) {
        throw exceptions::error(ERROR_BAD_FORMAT, "NTP reply of %s is too short", host_name_.c_str());
    }
    if (const char* reason = unusable_reply_reason(reply)) {
        throw exceptions::error(ntp_unusable_reply_code, "NTP reply of " + host_name_ + " refused: " + reason);
    }
    return sample_from_reply(reply, t1, t4);
}

// Each failing step returns its own code, and query turns it into the exception. The address list
// and the socket are released on every return path by their owners.
int32_t NtpClient::exchange(const std::array<uint8_t, ntp_packet_size>& request, std::string& reply) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    if (const int code = resolve(host_name_.c_str(), "ntp", &hints, &found); code != 0) {
        return code;
    }
    const win::unique_addrinfo addresses(found);
    const win::unique_socket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!udp) {
        return socket_error();
    }
    sockaddr_in server{};
    // The hints ask for AF_INET only, so ai_addr points to a sockaddr_in. The copy is both the
    // target of sendto and the endpoint that answers are compared with.
    std::memcpy(&server, addresses.get()->ai_addr, sizeof(server));
    // Sending binds the unbound socket to a local port, which recvfrom needs afterwards; the
    // request must therefore go out before receive_answer runs.
    if (sendto(udp.get(), reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&server), sizeof(server)) == SOCKET_ERROR) {
        return socket_error();
    }
    return receive_answer(udp.get(), server, request, reply);
}

} // namespace zel::ntp_time::detail
