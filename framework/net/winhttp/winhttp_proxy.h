// winhttp_proxy.h: how proxy settings become WinHttpOpen's access type and proxy name.
//
// Mode 0 opens without a proxy; mode 1 asks for the system's automatic configuration (the
// registry default before Windows 8.1); modes 2 and 3 name the proxy as "host:port" (the
// "http://host:port" form is refused by some WinHTTP versions and means nothing more). A mode
// other than 1 with an empty host opens without a proxy.
//
//   auto config = zel::net::make_winhttp_proxy_config(*proxy, zel::environment::is_windows81_or_later());
//   WinHttpOpen(agent, config.access_type, config.name.empty() ? nullptr : config.name.c_str(), ...);
#pragma once
#include "framework/net/client/http_settings.h"

#include <string>

#include <windows.h>

namespace zel::net {

struct winhttp_proxy_config {
    DWORD access_type;
    std::wstring name; // empty: none
};

winhttp_proxy_config make_winhttp_proxy_config(const ProxySettings& proxy, bool automatic_proxy_available);

} // namespace zel::net
