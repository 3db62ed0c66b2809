// winhttp_primary_address.cpp: see winhttp_primary_address.h. Windows Sockets comes first:
// WinHTTP declares its connection record only after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/net/winhttp/winhttp_primary_address.h"

#include <iterator>

namespace zel::net {

std::wstring primary_address(HINTERNET request) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) {
        return {};
    }
    // The family's exact address size: a larger one is refused for IPv4.
    auto* address = reinterpret_cast<sockaddr*>(&info.RemoteAddress);
    const DWORD address_size = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    wchar_t text[1024] = {};
    DWORD length = std::size(text);
    if (WSAAddressToStringW(address, address_size, nullptr, text, &length) != 0) {
        return {};
    }
    text[std::size(text) - 1] = 0;
    return text;
}

} // namespace zel::net
