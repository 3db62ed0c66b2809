// find_address.h: the look-ups of the trace route: a host text to its first address of one
// family (GetAddrInfoW, the way the class library's socket address finds it), and an address
// to its numeric text (GetNameInfoW, looked up at run time).
//
//   const auto found = zel::net_diag::find_address(L"127.0.0.1", 0, AF_INET);
//   if (found.error != 0) return found.error;
//   std::wstring text = zel::net_diag::numeric_host_text(found.address);   // L"127.0.0.1"
#pragma once
#include "framework/net/model/ip_address.h"

#include <string>

namespace zel::net_diag {

struct found_address {
    int error = 0; // the GetAddrInfoW code
    net::ip_address address;
};

// An empty host is not found (11001).
found_address find_address(const std::wstring& host, int flags, int family);

// The empty text when GetNameInfoW is missing or fails.
std::wstring numeric_host_text(const net::ip_address& address);

} // namespace zel::net_diag
