// http_client.cpp: see http_client.h.
#include "framework/net/curl/http_client.h"

#include "framework/core/lifetime/lifetime_object.h"
#include "framework/tasks/sync/global_lock.h"

namespace zel::net {

namespace {

// The lifetime object owns the client through a shared pointer, as its users share it.
struct client_holder {
    // Holds the process-wide client and sends a POST through its handler. post builds a request
    // around the caller's body, lets the handler run it in the calling thread and gathers answer,
    // headers and hint in a PostResult. The hint can be passed to the next post to continue on the
    // same connection.
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
};

} // namespace

HttpClient::HttpClient(std::shared_ptr<HttpMessageHandler> given)
    : handler(given ? std::move(given) : std::make_shared<CurlMessageHandler>()),
      task_container(tasklib::task_container::create()) {}

HttpClient& HttpClient::instance() {
    static constinit lifetime::lifetime_object<client_holder, http_client_priority> holder;
    return *holder.access().client;
}

PostResult HttpClient::post(const Url& url, const std::string& body, const std::shared_ptr<HttpMessageHandlerHint>& hint,
                            std::shared_ptr<HttpHeaders> request_headers,
                            std::shared_ptr<tasklib::cancellation_ifc> cancellation) {
    HttpClient& client = instance();
    // The local copy keeps the handler alive until Perform returns, even if another thread
    // replaces the client's handler meanwhile.
    const std::shared_ptr<HttpMessageHandler> handler = tasklib::copy_under_global_lock(client.handler);
    PostResult result;
    result.body = std::make_shared<ContainerOutputStream<std::string>>();
    result.request = std::make_shared<HttpRequest>();
    result.request->url = url;
    result.request->method = http_method::post;
    result.request->cancellation = std::move(cancellation);
    result.request->request_headers = std::move(request_headers);
    // Holds a reference to the caller's string, while the returned result keeps the request alive:
    // the stream must not be read once that string is gone.
    result.request->body = std::make_shared<ContainerRefInputStream<std::string>>(body);
    result.request->response_headers = HttpHeaders::create();
    // Request and result share one stream, so the answer appears in result.body as it is written.
    result.request->output = result.body;
    HttpResponse response;
    handler->Perform(response, result.request, hint);
    result.status = response.status;
    result.status_text = response.status_text;
    result.hint = response.hint;
    return result;
}

} // namespace zel::net
