// http_request.h: zel::net::HttpRequest and zel::net::HttpResponse, one HTTP exchange.
//
// A request names its URL, method, optional cancellation object, header maps and body streams;
// a back end's Perform fills its response-header map, output stream, modification time and
// primary IP, and returns the status with a hint the caller may hand to the next Perform of
// the same back end to reuse its connection. One request is performed by one thread at a time.
//
//   auto body = zel::net::SimpleBufOutputStream::create();
//   auto request = zel::net::HttpRequest::makeGet(zel::net::Url("http://127.0.0.1:8080/raw"),
//                                                 nullptr, nullptr, body, nullptr);
//   zel::net::HttpResponse response;
//   handler->Perform(response, request, nullptr);
#pragma once
#include "framework/net/model/http_headers.h"
#include "framework/net/model/streams.h"
#include "framework/net/model/url.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zel::tasklib {
class cancellation_ifc;
}

namespace zel::net {

namespace http_method {
inline constexpr int32_t get = 2;
inline constexpr int32_t get_without_body = 3; // HEAD on the wire where the back end can
inline constexpr int32_t post = 5;
inline constexpr int32_t put = 6;
} // namespace http_method

class HttpRequest {
public:
    virtual ~HttpRequest() = default;

    static std::shared_ptr<HttpRequest> makeGet(const Url& url, std::shared_ptr<HttpHeaders> request_headers,
                                                std::shared_ptr<HttpHeaders> response_headers,
                                                std::shared_ptr<IOutputStream> output,
                                                std::shared_ptr<tasklib::cancellation_ifc> cancellation);

    Url url;
    int32_t method = 0;
    std::shared_ptr<tasklib::cancellation_ifc> cancellation;
    std::shared_ptr<HttpHeaders> request_headers;
    std::shared_ptr<IInputStream> body;
    std::shared_ptr<HttpHeaders> response_headers; // cleared and filled by the back end
    std::shared_ptr<IOutputStream> output;
    // Seconds since 1970 UTC, 0 for none. For GET sent as a condition and replaced by the
    // response's Last-Modified time.
    int64_t modification_time = 0;
    std::wstring primary_ip; // the server the back end talked to
};

// What a back end hands back for reuse by its next Perform.
class HttpMessageHandlerHint {
public:
    virtual ~HttpMessageHandlerHint() = default;
};

struct HttpResponse {
    int32_t status = 0;      // 0 when the response carried none; -1 when the back end cannot tell
    std::string status_text; // the reason phrase, UTF-8
    std::shared_ptr<HttpMessageHandlerHint> hint;
};

} // namespace zel::net
