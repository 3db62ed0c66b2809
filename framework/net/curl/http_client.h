// http_client.h: zel::net::HttpClient, the process-wide HTTP client, and its POST.
//
// The client holds the default handler (a libcurl one) and a task container for requests run
// in the background, which is closed and waited for when the client goes at process exit.
// post sends a string body (read in place, not copied) and collects the answer in a string;
// a cancellation object given to it ends the transfer from another thread.
//
//   zel::net::PostResult result = zel::net::HttpClient::post(
//       zel::net::Url("https://127.0.0.1:8443/v1/context"), body, nullptr, headers);
//   result.status;            // 200
//   result.body->container;   // the response body
#pragma once
#include "framework/net/curl/curl_message_handler.h" // first: libcurl brings Windows Sockets

#include "framework/tasks/queues/task_container.h"

#include <memory>
#include <string>

namespace zel::net {

inline constexpr uint32_t http_client_priority = 200999;

struct PostResult {
    std::shared_ptr<HttpRequest> request; // its response-header map holds the response headers
    int32_t status = 0;
    std::string status_text;
    std::shared_ptr<HttpMessageHandlerHint> hint;
    std::shared_ptr<ContainerOutputStream<std::string>> body;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    // An empty handler gives a new CurlMessageHandler.
    explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler = nullptr);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client, created on first use.
    static HttpClient& instance();

    // POSTs the body (which must live until the call returns) through the process-wide
    // client's handler; failures of the back end propagate unchanged (a cancelled transfer
    // among them).
    static PostResult post(const Url& url, const std::string& body, const std::shared_ptr<HttpMessageHandlerHint>& hint,
                           std::shared_ptr<HttpHeaders> request_headers,
                           std::shared_ptr<tasklib::cancellation_ifc> cancellation = nullptr);

    std::shared_ptr<HttpMessageHandler> handler;
    // Declared after the handler, so it goes first: running requests are cancelled and waited
    // for before the handler is released.
    std::shared_ptr<tasklib::task_container> task_container;
};

} // namespace zel::net
