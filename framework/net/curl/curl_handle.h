// curl_handle.h: zel::net::CurlHandle, one libcurl easy handle with its error buffer, and the
// hint that carries it from one Perform to the next so the connection is kept.
//
// A handle keeps libcurl's global state alive while it lives. Every option and information
// call throws CurlException when libcurl refuses it.
//
//   auto handle = zel::net::CurlHandle::create();
//   handle->setopt(CURLOPT_URL, "http://127.0.0.1:8080/");
//   handle->perform(CURL_IPRESOLVE_WHATEVER);
#pragma once
#include "framework/core/handles/basic_unique_handle.h"
#include "framework/net/curl/curl_global_init.h"
#include "framework/net/model/http_request.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace zel::net {

class CurlHandle {
public:
    // Throws CurlException "curl_global_init failed." (code 2) when no easy handle comes.
    static std::shared_ptr<CurlHandle> create();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const noexcept { return easy_.get(); }

    template <class Value>
    void setopt(CURLoption option, Value value) {
        check(curl_easy_setopt(easy_.get(), option, value));
    }
    void setopt(CURLoption option, const std::wstring& value);

    template <class Value>
    void getinfo(CURLINFO info, Value* value) {
        check(curl_easy_getinfo(easy_.get(), info, value));
    }

    // Runs the transfer; throws CurlException with libcurl's certificate error (60) and the
    // reason when the server's certificate failed verification (peer_refusal),
    // CertificatePinningFailed when the certificate check refused the server, else
    // CurlException naming the URL, the code and the error buffer's text.
    void perform(long ip_resolve);

    // For a pre-request callback: verifies the certificate of the connection the next request
    // goes out on (tls_peer_verification.h); false, with peer_refusal set, when it is refused.
    bool verify_peer_before_request(bool check_name);

    bool certificate_rejected = false;
    int32_t certificate_rejection_code = 0;
    std::string peer_refusal; // empty unless the last transfer's server failed verification

private:
    CurlHandle() = default;
    static void check(CURLcode code);

    struct easy_traits {
        using handle_type = CURL*;
        static handle_type empty() noexcept { return nullptr; }
        static void close(handle_type easy) noexcept { curl_easy_cleanup(easy); }
    };

    // Declared last, so the easy handle is cleaned up before its error buffer and libcurl's
    // global state go.
    std::shared_ptr<CurlSafeGlobalInit> global_init_;
    std::array<char, CURL_ERROR_SIZE + 1> error_buffer_{};
    win::basic_unique_handle<easy_traits> easy_;
};

class CurlMessageHandlerHint : public HttpMessageHandlerHint {
public:
    explicit CurlMessageHandlerHint(std::shared_ptr<CurlHandle> handle) : handle(std::move(handle)) {}
    std::shared_ptr<CurlHandle> handle;
};

} // namespace zel::net
