// ntp_standin_control.cpp: the control channel of the NTP stand-in.
#include "framework/ntp_time/tests/ntp_standin_control.h"

#include "framework/core/handles/socket_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace zel::ntp_time::test {

std::string standin_order(const std::string& order) {
    const char* port = std::getenv("CASELOOM_NTP_STANDIN");
    if (port == nullptr) {
        ADD_FAILURE() << "no NTP stand-in (run the test through tools/ntp_standin/ntp_standin.py)";
        return {};
    }
    // The session is declared before the socket: Winsock has to be started when socket() is
    // called, and the reverse order of destruction closes the socket before the session ends.
    const win::winsock_session session;
    const win::unique_socket channel(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in control{};
    control.sin_family = AF_INET;
    control.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    control.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Windows takes this option as a DWORD of milliseconds. UDP reports no lost datagram, so
    // without the 5 s limit recv could block for good.
    const DWORD timeout = 5000;
    setsockopt(channel.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sendto(channel.get(), order.data(), static_cast<int>(order.size()), 0, reinterpret_cast<const sockaddr*>(&control),
           sizeof(control));
    // Large enough for any UDP datagram, so a long list of requests is not cut off; the string is
    // shrunk to the received length below.
    std::string answer(65536, '\0');
    const int received = recv(channel.get(), answer.data(), static_cast<int>(answer.size()), 0);
    if (received < 0) {
        ADD_FAILURE() << "the NTP stand-in did not answer \"" << order << "\": " << WSAGetLastError();
        return {};
    }
    answer.resize(static_cast<size_t>(received));
    return answer;
}

std::vector<std::string> requests_seen(const std::string& ip) {
    const std::string all = standin_order("requests " + ip);
    std::vector<std::string> requests;
    for (size_t start = 0; start < all.size();) {
        // Without a further ';' find returns npos, and min turns that into the end of the text.
        // For "ab;cd" the pieces end at 2 and 5, and start = 6 ends the loop. An empty answer
        // gives no request at all.
        const size_t end = std::min(all.find(';', start), all.size());
        requests.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return requests;
}

bool is_client_request(const std::string& hex) {
    // Offsets are doubled because each byte is two hex digits: the transmit time starts at digit
    // 80 of 96 and fills the last 16.
    constexpr size_t transmit_offset = 40 * 2;
    return hex.size() == 48 * 2 && hex.compare(0, transmit_offset, "08" + std::string(transmit_offset - 2, '0')) == 0 &&
           hex.substr(transmit_offset) != std::string(16, '0');
}

void answer_with(const std::string& ip, int64_t unix_seconds, int length) {
    const std::string seconds = std::to_string(ntp_seconds(unix_seconds));
    // The order carries seconds and fraction of the receive time, then of the transmit time, then
    // the reply's length. Equal times mean no delay at the server.
    EXPECT_EQ(standin_order("reply " + ip + " " + seconds + " 0 " + seconds + " 0 " + std::to_string(length)), "ok");
}

} // namespace zel::ntp_time::test
