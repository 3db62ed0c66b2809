// winhttp_sync_message_handler.h: zel::net::WinHttpSyncMessageHandler, the HTTP back end over
// the platform's WinHTTP library, for requests that must not depend on libcurl.
//
// Each Perform opens its own session, connection and request and closes them before it
// returns; the hint is ignored and none is returned. Methods: 2 GET, 3 GET without reading
// the body, 5 POST, 6 PUT. A GET sends the request's modification time as
// "If-Unmodified-Since" and stores the response's Last-Modified time back (0 without one).
// The primary IP is the server's address and port ("127.0.0.1:8080"), empty when Windows
// Sockets was never started in the process.
//
//   auto handler = std::make_shared<zel::net::WinHttpSyncMessageHandler>();
//   auto out = zel::net::SimpleBufOutputStream::create();
//   auto request = zel::net::HttpRequest::makeGet(zel::net::Url("http://127.0.0.1:8080/raw"),
//                                                 nullptr, nullptr, out, nullptr);
//   zel::net::HttpResponse response;
//   handler->Perform(response, request, nullptr);
#pragma once
#include "framework/net/client/http_message_handler.h"
#include "framework/net/winhttp/winhttp_session.h"

namespace zel::net {

class WinHttpSyncMessageHandler : public HttpMessageHandler {
public:
    // HttpMessageHandler:
    void Perform(HttpResponse& response, const std::shared_ptr<HttpRequest>& request,
                 const std::shared_ptr<HttpMessageHandlerHint>& hint) override;
};

namespace winhttp_sync_message_handler {

// Dispatches the request by its method; throws zel::exceptions::error for another method.
status_result PerformByWinHttp(WinHttpSession& session, HttpRequest& request);

} // namespace winhttp_sync_message_handler

} // namespace zel::net
