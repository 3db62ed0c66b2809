// find_address.cpp: see find_address.h.
#include <winsock2.h> // before windows.h, which the other headers bring

#include "framework/net_diag/trace/find_address.h"

#include "framework/core/modules/optional_export.h"
#include "framework/net_diag/resolve/socket_address.h"

#include <memory>

#include <ws2tcpip.h>

namespace zel::net_diag {

namespace {

struct addrinfo_deleter {
    void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

// NI_MAXHOST
constexpr DWORD host_text_capacity = 1025;

} // namespace

found_address find_address(const std::wstring& host, int flags, int family) {
    // The system takes an empty name for this computer and answers with its own addresses: a
    // trace of no host (an address without a family) would report a route to this computer.
    if (host.empty()) {
        return {WSAHOST_NOT_FOUND, {}};
    }
    ADDRINFOW hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    ADDRINFOW* list = nullptr;
    const int error = GetAddrInfoW(host.c_str(), L"0", &hints, &list);
    const std::unique_ptr<ADDRINFOW, addrinfo_deleter> owned(list);
    if (error != 0) {
        return {error, {}};
    }
    if (list == nullptr) {
        return {WSANO_DATA, {}};
    }
    return {0, to_ip_address(list->ai_addr)};
}

std::wstring numeric_host_text(const net::ip_address& address) {
    using get_name_info_fn = INT(WSAAPI*)(const SOCKADDR*, socklen_t, PWCHAR, DWORD, PWCHAR, DWORD, INT);
    static const win::optional_export<get_name_info_fn> get_name_info(L"ws2_32", "GetNameInfoW");
    if (!get_name_info) {
        return {};
    }
    const sockaddr_in ipv4 = to_sockaddr_in(address);
    const sockaddr_in6 ipv6 = to_sockaddr_in6(address);
    const bool is_ipv6 = address.family == net::ip_address::family_ipv6;
    const auto* socket = is_ipv6 ? reinterpret_cast<const SOCKADDR*>(&ipv6) : reinterpret_cast<const SOCKADDR*>(&ipv4);
    const socklen_t length = is_ipv6 ? sizeof(ipv6) : sizeof(ipv4);
    std::wstring text(host_text_capacity, L'\0');
    if (get_name_info.get()(socket, length, text.data(), host_text_capacity, nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    text.resize(wcslen(text.c_str()));
    return text;
}

} // namespace zel::net_diag
