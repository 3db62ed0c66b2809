// winhttp_proxy.cpp: see winhttp_proxy.h.
#include "framework/net/winhttp/winhttp_proxy.h"

#include <winhttp.h>

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
// Maps proxy settings to the access type and name that WinHttpOpen takes, without calling WinHTTP
// itself. The name is built first and the access type chosen after it, both from the same mode and
// host.
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

namespace zel::net {

winhttp_proxy_config make_winhttp_proxy_config(const ProxySettings& proxy, bool automatic_proxy_available) {
    winhttp_proxy_config config{WINHTTP_ACCESS_TYPE_NO_PROXY, {}};
    if (!proxy.host.empty() && (proxy.mode == proxy_mode::http || proxy.mode == proxy_mode::socks4)) {
        config.name = proxy.host;
        // Only the http mode adds the port: host "P" with port 3128 becomes "P:3128", while socks4
        // passes the host alone.
        if (proxy.mode == proxy_mode::http && proxy.port != 0) {
            config.name += L":" + std::to_wstring(proxy.port);
        }
    }
    if (proxy.mode == proxy_mode::none) {
        config.access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
    } else if (proxy.mode == proxy_mode::automatic) {
        config.access_type =
            automatic_proxy_available ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    } else {
        config.access_type = proxy.host.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    }
    return config;
}

} // namespace zel::net
