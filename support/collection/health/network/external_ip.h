// external_ip.h: the computer's address as the outside sees it, from a service that answers
// "GET /raw" with the caller's address as plain text.
//
// The answer's status is not looked at: a body that is an address gives it. Transport failures
// are the WinHTTP back end's exceptions; a body that is no address throws
// zel::exceptions::error 13 (ERROR_INVALID_DATA).
//
//   const zel::net::ip_address address = zel::support_fwk::get_external_ip(L"127.0.0.1:8080");
#pragma once
#include "framework/net/model/ip_address.h"

#include <string>

namespace zel::support_fwk {

// host: a name or address literal, optionally with ":PORT".
net::ip_address get_external_ip(const std::wstring& host);

} // namespace zel::support_fwk
