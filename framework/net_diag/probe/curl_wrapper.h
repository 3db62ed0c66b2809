// curl_wrapper.h: zel::net_diag::curl_wrapper, the HTTP probe of the network tests.
//
// perform fetches one URL with libcurl (its own name resolution, no HTTP settings) and reports
// the transfer's code, the HTTP status, the SHA-1 of the body as 40 lower-case digits (the body
// is hashed as it arrives, never kept) and the "Issuer:" line of every certificate of the
// server's chain. HTTP error statuses are no failure. A multi handle is driven from the calling
// thread, so that the stop callback (any thread) can detach the transfer; a stopped probe
// reports 42 (CURLE_ABORTED_BY_CALLBACK), also when the stopper only ran its callbacks on
// destruction. The server's certificate is verified before the request goes out (the chain to a
// trusted root and the name, net/curl/tls_peer_verification.h): a refused one gives 60
// (CURLE_PEER_FAILED_VERIFICATION) and the server gets nothing. The method is compared without regard to case: GET and POST are libcurl's
// own, HEAD asks for no body, anything else is sent as the custom request line. A POST body is
// read until its end (libcurl is given no size). A probe lasts at most its time limit as a whole
// (1 minute unless given): a server that trickles or never ends its answer gives 28
// (CURLE_OPERATION_TIMEDOUT), as one too slow to connect or below 10 bytes a second for 15 s
// does. Set-up failures throw zel::exceptions::error: 59 when libcurl gives no handle, else
// libcurl's code. Logs with the tag "net_diag".
//
//   zel::net_diag::curl_wrapper probe;
//   const auto result = probe.perform(L"https://127.0.0.1:8443/", L"GET", {{L"X-Test", L"1"}}, L"", stopper);
#pragma once
#include "framework/core/log/logging_base.h"
#include "framework/net_diag/stopper/test_stopper.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zel::net {
class CurlHandle;
}

namespace zel::net_diag {

struct transfer_context;

struct http_test_result {
    int32_t code = 0;   // 0, a CURLcode, a CURLMcode from the multi loop, or 42 when stopped
    int32_t status = 0; // HTTP status of the last response, 0 when not read
    std::wstring digest; // SHA-1 of the body, empty when not computed
    std::vector<std::wstring> issuers; // one per certificate, in chain order
};

using http_header_list = std::vector<std::pair<std::wstring, std::wstring>>;

class curl_wrapper_intf {
public:
    virtual ~curl_wrapper_intf() = default;
    virtual http_test_result perform(const std::wstring& url, const std::wstring& method,
                                     const http_header_list& headers, const std::wstring& body,
                                     test_stopper& stopper) = 0;
};

inline constexpr std::chrono::milliseconds default_probe_time_limit{60000};

class curl_wrapper : public curl_wrapper_intf, private log::logging_base {
public:
    explicit curl_wrapper(std::chrono::milliseconds time_limit = default_probe_time_limit);

    http_test_result perform(const std::wstring& url, const std::wstring& method, const http_header_list& headers,
                             const std::wstring& body, test_stopper& stopper) override;

private:
    std::shared_ptr<net::CurlHandle> setup_easy_handle(const std::wstring& url, const std::wstring& method,
                                                       transfer_context& context) const;
    // Logs and throws zel::exceptions::error "Failed to initialize curl!" when code is not 0.
    void check_option(int code) const;

    std::chrono::milliseconds time_limit_;
};

} // namespace zel::net_diag
