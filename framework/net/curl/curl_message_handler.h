// curl_message_handler.h: zel::net::CurlMessageHandler, the HTTP back end over libcurl and the
// default one of the process-wide HTTP client.
//
// The response's hint carries the easy handle: handing it to the next Perform keeps the
// connection and TLS session. Bodies stream through the request's streams; the response body
// may be limited in size; the host is resolved with the system's DNS API first. A GET stores
// the response's Last-Modified time back (-1 without one) and sends the request's time as
// "If-Modified-Since". The primary IP is the server's address without port.
// before_perform and after_perform let a caller adjust the easy handle right before and after
// the transfer (tests give libcurl the test CA this way).
//
//   auto handler = std::make_shared<zel::net::CurlMessageHandler>();
//   zel::net::HttpResponse response;
//   handler->Perform(response, request, nullptr);
//   handler->Perform(response, next_request, response.hint);   // same connection
#pragma once
#include "framework/net/curl/curl_transfer.h" // first: libcurl brings Windows Sockets

namespace zel::net {

class CurlMessageHandler : public HttpMessageHandler {
public:
    // HttpMessageHandler:
    void Perform(HttpResponse& response, const std::shared_ptr<HttpRequest>& request,
                 const std::shared_ptr<HttpMessageHandlerHint>& hint) override;

    std::shared_ptr<CurlHook> before_perform;
    std::shared_ptr<CurlHook> after_perform;
};

} // namespace zel::net
