// ntp_client.h: one NTP exchange with one server over UDP and IPv4.
//
// The client resolves the host (service "ntp", port 123), sends the 48-byte request with a
// random transmit time to the first address and waits up to 3 s for the answer. Only a datagram
// from the queried address and port that echoes that transmit time is the answer: anything else
// arriving meanwhile is dropped and the wait goes on within the same 3 s, so neither another
// local process nor a stray datagram can set the time. Inside a task the wait ends as soon as
// the task is cancelled (zel::tasklib::canceled_exception). Failures are zel::exceptions::error
// with the resolver's or the socket's code (10060 after the 3 s, 10040 for a datagram longer
// than 48 bytes, -1 when the socket reports no code), 11 for a reply shorter than 48 bytes, or
// 13 for an answer an SNTP client must not use (see unusable_reply_reason). Log tag "ntp_client".
//
//   const zel::ntp_time::detail::NtpSample sample = zel::ntp_time::detail::NtpClient("127.0.0.1").query();
#pragma once
#include "framework/ntp_time/ntp_packet.h"
#include "framework/core/handles/socket_handles.h"

#include <cstdint>
#include <string>

namespace zel::ntp_time::detail {

inline constexpr int32_t ntp_reply_timeout_ms = 3000;
inline constexpr int32_t ntp_unusable_reply_code = 13;  // ERROR_INVALID_DATA

class NtpClient {
public:
    explicit NtpClient(std::string host_name);

    // Throws zel::exceptions::error with the failing step's code; canceled_exception inside a
    // cancelled task.
    NtpSample query();

    // 0 and the datagram the server answered the request with, or an error code.
    int32_t exchange(const std::array<uint8_t, ntp_packet_size>& request, std::string& reply);

private:
    std::string host_name_;
    win::winsock_session winsock_;
};

// The steady clock in nanoseconds: the clock of the samples and of the network clock.
int64_t steady_clock_ns() noexcept;

using resolve_function = int(WSAAPI*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

// Test seam: the name resolution (getaddrinfo); null restores it. Returns the previous one.
resolve_function set_resolver_for_test(resolve_function resolver) noexcept;

} // namespace zel::ntp_time::detail
