// ntp_standin_control.h: orders to the NTP responders of tools/ntp_standin (see there).
//
//   zel::ntp_time::test::standin_order("reply 127.0.0.1 3814660992 2147483648 3814660993 0");
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::ntp_time::test {

// NTP seconds (since 1900) of a Unix time.
inline constexpr uint64_t ntp_seconds(int64_t unix_seconds) {
    return static_cast<uint64_t>(unix_seconds + 2208988800LL);
}

// Sends the order to the stand-in named by CASELOOM_NTP_STANDIN and returns its answer
// ("ok" for the orders that change something). Fails the test when there is no stand-in.
std::string standin_order(const std::string& order);

// The hex of every request the responder at the address has received since its last "forget".
std::vector<std::string> requests_seen(const std::string& ip);

// True for a client request as this system sends it: the byte 0x08, zeros up to the transmit
// time, and a transmit time that is not zero (the value the answer must echo).
bool is_client_request(const std::string& hex);

// The responder at the address answers with the Unix time as receive and transmit time, in a
// reply of `length` bytes.
void answer_with(const std::string& ip, int64_t unix_seconds, int length = 48);

} // namespace zel::ntp_time::test
