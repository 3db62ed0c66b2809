// ntp_standin_control.cpp: the control channel of the NTP stand-in.
#include "framework/ntp_time/tests/ntp_standin_control.h"

#include "framework/core/handles/socket_handles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zel::ntp_time::test {

std::string standin_order(const std::string& order) {
    const char* port = std::getenv("CASELOOM_NTP_STANDIN");
    if (port == nullptr) {
        ADD_FAILURE() << "no NTP stand-in (run the test through tools/ntp_standin/ntp_standin.py)";
        return {};
    }
    const win::winsock_session session;
    const win::unique_socket channel(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in control{};
    control.sin_family = AF_INET;
    control.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    control.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const DWORD timeout = 5000;
    setsockopt(channel.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sendto(channel.get(), order.data(), static_cast<int>(order.size()), 0, reinterpret_cast<const sockaddr*>(&control),
           sizeof(control));
    std::string answer(65536, '\0');
    const int received = recv(channel.get(), answer.data(), static_cast<int>(answer.size()), 0);
    if (received < 0) {
        ADD_FAILURE() << "the NTP stand-in did not answer \"" << order << "\": " << WSAGetLastError();
        return {};
    }
    answer.resize(static_cast<size_t>(received));
    return answer;
}

void answer_with(const std::string& ip, int64_t unix_seconds, int length) {
    const std::string seconds = std::to_string(ntp_seconds(unix_seconds));
    EXPECT_EQ(standin_order("reply " + ip + " " + seconds + " 0 " + seconds + " 0 " + std::to_string(length)), "ok");
}

} // namespace zel::ntp_time::test
