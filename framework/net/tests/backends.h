// backends.h: the HTTP back ends the shared back-end tests run against, with what differs
// between them by design.
#pragma once
#include "framework/net/client/http_message_handler.h"

#include <functional>
#include <memory>
#include <string>

namespace zel::net::test_support {

struct backend {
    const char* name;
    // A handler that trusts the stand-in's test certificate (and no other).
    std::function<std::shared_ptr<HttpMessageHandler>()> make;
    const char* conditional_header;      // the echo field of a GET's modification time
    const char* get_without_body_verb;   // what method 3 is sent as
    int64_t time_without_last_modified;  // the modification time after a response without one
    std::function<std::wstring(uint16_t port)> primary_ip;
    int checks_before_exchange; // cancellation checks a request makes before its exchange runs
    int32_t time_out_code;      // a request past its whole time-out
    int32_t size_limit_code;    // a response above the size limit
};

const backend& winhttp_backend();
const backend& curl_backend();

} // namespace zel::net::test_support
