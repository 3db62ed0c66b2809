// curl_backend.cpp: the libcurl back end as the shared back-end tests see it.
#include "framework/net/curl/curl_message_handler.h"
#include "framework/net/tests/backends.h"
#include "framework/net/tests/standin_client.h"

namespace zel::net::test_support {

std::shared_ptr<CurlMessageHandler> make_curl_handler(const std::string& ca) {
    auto handler = std::make_shared<CurlMessageHandler>();
    // libcurl's Schannel checks nothing without a CA file; with it, peer and host are checked.
    handler->before_perform = std::make_shared<CurlHook>([ca](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    });
    return handler;
}

const backend& curl_backend() {
    static const backend described{
        "Curl",
        [] { return make_curl_handler(standin()->ca); },
        "header:if-modified-since",
        "HEAD",
        -1,
        [](uint16_t) { return std::wstring(L"127.0.0.1"); },
        1, // the first progress report
        CURLE_OPERATION_TIMEDOUT,
        CURLE_WRITE_ERROR, // the write callback refuses the piece
    };
    return described;
}

} // namespace zel::net::test_support
