// winhttp_sync_message_handler.cpp: the WinHTTP back end (see winhttp_sync_message_handler.h).
#include "framework/net/winhttp/winhttp_sync_message_handler.h"

#include "framework/core/exceptions/exceptions.h"

namespace zel::net {

// Runs an HttpRequest synchronously by translating its method and fields into one
// WinHttpSession::request call. Perform takes a snapshot of the handler's settings, moves it into
// a session on its own stack and lets PerformByWinHttp pick the verb and arguments. The response
// is filled only after that call returns, so an exception leaves its fields untouched.
void WinHttpSyncMessageHandler::Perform(HttpResponse& response, const std::shared_ptr<HttpRequest>& request,
                                        const std::shared_ptr<HttpMessageHandlerHint>&) {
    snapshot copies = take_snapshot();
    WinHttpSession session;
    session.open(std::move(copies.proxy_settings), std::move(copies.http_settings), std::move(copies.certificate_check));
    const status_result result = winhttp_sync_message_handler::PerformByWinHttp(session, *request);
    response.status = result.status;
    response.status_text = result.status_text;
    response.hint.reset();
}

namespace winhttp_sync_message_handler {

status_result PerformByWinHttp(WinHttpSession& session, HttpRequest& request) {
    switch (request.method) {
    case http_method::get:
    case http_method::get_without_body: {
        // The session carries the time in and out. If the exchange throws, the copy back is
        // skipped and the request keeps its old time.
        session.modification_time = request.modification_time;
        const status_result result = session.request(
            L"GET", request.url, request.method == http_method::get ? request.output.get() : nullptr, nullptr,
            request.request_headers.get(), request.response_headers.get(), request.primary_ip,
            request.cancellation.get());
        request.modification_time = session.modification_time;
        return result;
    }
    // No modification time is passed for uploads, so the session keeps the 0 that open set.
    case http_method::post:
    case http_method::put:
        return session.request(request.method == http_method::post ? L"POST" : L"PUT", request.url,
                               request.output.get(), request.body.get(), request.request_headers.get(),
                               request.response_headers.get(), request.primary_ip, request.cancellation.get());
    default:
        throw exceptions::error("zel::net::winhttp_sync_message_handler::PerformByWinHttp: Http request " +
                                std::to_string(request.method) + " is not implemented");
    }
}

} // namespace winhttp_sync_message_handler

} // namespace zel::net
