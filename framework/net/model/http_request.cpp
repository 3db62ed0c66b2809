// http_request.cpp: the request record (see http_request.h).
#include "framework/net/model/http_request.h"

#include "framework/tasks/cancellation/cancellation.h"

namespace zel::net {

// Fills a new request record for a GET, moving the shared pointers into it. Null pointers are
// stored as they are. The body stays null and modification_time stays 0, so a caller who wants a
// conditional request has to set the time afterwards.
std::shared_ptr<HttpRequest> HttpRequest::makeGet(const Url& url, std::shared_ptr<HttpHeaders> request_headers,
                                                  std::shared_ptr<HttpHeaders> response_headers,
                                                  std::shared_ptr<IOutputStream> output,
                                                  std::shared_ptr<tasklib::cancellation_ifc> cancellation) {
    auto request = std::make_shared<HttpRequest>();
    request->url = url;
    request->method = http_method::get;
    request->request_headers = std::move(request_headers);
    request->response_headers = std::move(response_headers);
    request->output = std::move(output);
    request->cancellation = std::move(cancellation);
    return request;
}

} // namespace zel::net
