// http_message_handler.h: zel::net::HttpMessageHandler, the interface of every HTTP back end.
//
// A handler holds its own HTTP and proxy settings and an optional server-certificate check,
// and performs one request at a time per call with Perform, synchronously on the calling
// thread. An HTTP error status is no failure: 404 and 500 come back as responses; transport,
// certificate, cancellation and set-up failures throw. Perform works on a snapshot of the
// three members taken under the global lock, so another thread may replace them (under the
// same lock) meanwhile.
//
//   auto handler = std::make_shared<zel::net::WinHttpSyncMessageHandler>();
//   handler->http_settings->timeout_ms = 5000;
//   zel::net::HttpResponse response;
//   handler->Perform(response, request, nullptr);
#pragma once
#include "framework/net/client/http_settings.h"
#include "framework/net/model/http_request.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>
#include <wincrypt.h>

namespace zel::net {

// What a back end's request routine gives back besides the body and headers.
struct status_result {
    int32_t status = 0;
    std::string status_text;
};

// Given the server certificate; true accepts it.
using CertificateCheck = std::function<bool(PCCERT_CONTEXT)>;

class HttpMessageHandler {
public:
    HttpMessageHandler();
    virtual ~HttpMessageHandler() = default;
    HttpMessageHandler(const HttpMessageHandler&) = delete;
    HttpMessageHandler& operator=(const HttpMessageHandler&) = delete;

    // Performs the request; `hint` may carry what a previous Perform of this back end returned.
    virtual void Perform(HttpResponse& response, const std::shared_ptr<HttpRequest>& request,
                         const std::shared_ptr<HttpMessageHandlerHint>& hint) = 0;

    std::shared_ptr<ProxySettings> proxy_settings;
    std::shared_ptr<HttpSettings> http_settings;
    std::shared_ptr<CertificateCheck> certificate_check; // empty: no check

protected:
    struct snapshot {
        std::shared_ptr<CertificateCheck> certificate_check;
        std::shared_ptr<HttpSettings> http_settings;
        std::shared_ptr<ProxySettings> proxy_settings;
    };
    // Copies of the three members, each taken under the global lock.
    snapshot take_snapshot() const;
};

} // namespace zel::net
