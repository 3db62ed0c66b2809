// responder_host.h: the host of the packet-responder service, for the whole process.
//
// The framework knows no service of its own: the program sets the host at start-up (its default
// or its run-time override), before any network test exists. Until then the host is empty, and
// a download fails at once.
//
//   zel::net_diag::set_packet_responder_host(L"127.0.0.1");
//   zel::net_diag::packet_responder_host();   // L"127.0.0.1"
#pragma once
#include <string>

namespace zel::net_diag {

// The service's port, fixed by the service.
inline constexpr const wchar_t* packet_responder_port = L"8443";

std::wstring packet_responder_host();
void set_packet_responder_host(std::wstring host);

} // namespace zel::net_diag
