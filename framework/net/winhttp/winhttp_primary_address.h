// winhttp_primary_address.h: the address of the server a WinHTTP request talked to.
//
//   std::wstring ip = zel::net::primary_address(request);   // "127.0.0.1:8080", "[::1]:8080"
#pragma once
#include <string>

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

// The server's address with its port; empty when it cannot be told (also when Windows Sockets
// was never started in the process).
std::wstring primary_address(HINTERNET request);

} // namespace zel::net
