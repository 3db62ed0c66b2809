// curl_backend.cpp: the libcurl back end as the shared back-end tests see it.
#include "framework/net/curl/curl_message_handler.h"
#include "framework/net/tests/backends.h"
#include "framework/net/tests/standin_client.h"

namespace zel::net::test_support {

const backend& curl_backend() {
    static const backend described{
        "Curl",
        // As the product makes it: the stand-in's CA is a trusted root while the tests run.
        [] { return std::make_shared<CurlMessageHandler>(); },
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
