// winhttp_backend.cpp: the WinHTTP back end as the shared back-end tests see it.
#include "framework/net/tests/backends.h"

#include "framework/net/winhttp/winhttp_sync_message_handler.h"

namespace zel::net::test_support {

const backend& winhttp_backend() {
    static const backend described{
        "WinHttp",
        [] {
            // WinHTTP cannot verify a certificate for an IP-literal host here; the verifying
            // case has a test of its own on a port of its own.
            auto handler = std::make_shared<WinHttpSyncMessageHandler>();
            handler->http_settings->verify_peer = false;
            handler->http_settings->verify_host = false;
            return handler;
        },
        "header:if-unmodified-since",
        "GET",
        0,
        [](uint16_t port) { return L"127.0.0.1:" + std::to_wstring(port); },
        2, // after the connection's and the request's registrations
        ERROR_WINHTTP_TIMEOUT,
        ERROR_WINHTTP_TIMEOUT, // a bound of the answer, as a time-out
    };
    return described;
}

} // namespace zel::net::test_support
