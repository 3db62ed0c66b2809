// responder_records.h: the packet-responder tests as downloaded, and the outcome of running or
// downloading one.
//
// A test names endpoints on the packet-responder host (protocol and port) and, for each, the
// chunks to send and the chunks that must come back byte for byte within the time-out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zel::net_diag {

struct packet_responder_result {
    int32_t code = 0;     // 0 success, else a Win32 or Windows Sockets code
    std::wstring message; // empty for success
};

// The result of a test that was stopped (ERROR_CANCELLED).
inline packet_responder_result packet_responder_stopped() {
    return {1223, L"Cancel has been requested during test execution."};
}

struct packet_responder_exchange {
    std::vector<std::vector<uint8_t>> request;  // sent in order
    std::vector<std::vector<uint8_t>> response; // expected in order
};

inline constexpr int32_t packet_responder_tcp = 6;  // IPPROTO_TCP
inline constexpr int32_t packet_responder_udp = 17; // IPPROTO_UDP

struct packet_responder_endpoint {
    int32_t protocol = packet_responder_tcp;
    uint16_t port = 0;
    uint32_t timeout_ms = 0; // the longest wait for response data
    std::vector<packet_responder_exchange> exchanges;
};

using packet_responder_test = std::vector<packet_responder_endpoint>;

// The tests of one context by configuration id, ordered by UTF-16 code units.
using packet_responder_tests = std::map<std::wstring, packet_responder_test>;

} // namespace zel::net_diag
