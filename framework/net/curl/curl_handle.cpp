// curl_handle.cpp: see curl_handle.h.
#include "framework/net/curl/curl_handle.h"

#include "framework/core/text/string_conversion.h"
#include "framework/net/curl/curl_exception.h"
#include "framework/net/curl/tls_peer_verification.h"
#include "framework/net/model/http_exceptions.h"

namespace zel::net {

// Owns one libcurl easy handle, from its creation to turning a failed transfer into an exception.
// create registers the error buffer once, which works because the object cannot be copied and so
// the buffer never moves. During perform, verify_peer_before_request and the certificate check
// leave their verdicts in public fields, and perform reads them afterwards to replace libcurl's
// general abort code with the real reason.
std::shared_ptr<CurlHandle> CurlHandle::create() {
    std::shared_ptr<CurlHandle> handle(new CurlHandle());
    handle->global_init_ = std::make_shared<CurlSafeGlobalInit>();
    handle->easy_.reset(safe_curl_init::easy_init());
    if (!handle->easy_) {
        throw CurlException("curl_global_init failed.", CURLE_FAILED_INIT, {});
    }
    handle->setopt(CURLOPT_ERRORBUFFER, handle->error_buffer_.data());
    return handle;
}

void CurlHandle::check(CURLcode code) {
    check_curl_code(code);
}

void CurlHandle::setopt(CURLoption option, const std::wstring& value) {
    // The narrowed temporary lives until the call returns, which is enough because libcurl copies
    // string options.
    check(curl_easy_setopt(easy_.get(), option, to_narrow(value).c_str()));
}

bool CurlHandle::verify_peer_before_request(bool check_name) {
    peer_verdict verdict = verify_tls_peer(easy_.get(), check_name);
    if (!verdict.accepted) {
        // perform recognises this refusal by the text not being empty.
        peer_refusal = std::move(verdict.reason);
    }
    return verdict.accepted;
}

void CurlHandle::perform(long ip_resolve) {
    // The handle is reused, so a refusal left by an earlier transfer would otherwise be reported
    // as this one's.
    certificate_rejected = false;
    certificate_rejection_code = 0;
    peer_refusal.clear();
    error_buffer_.fill(0);
    const CURLcode result = safe_curl_init::easy_perform(easy_.get(), ip_resolve);
    if (result == CURLE_OK) {
        return;
    }
    const char* url = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    const std::string failed = url ? "CURL request failed (" + std::string(url) + ")." : "CURL request failed.";
    if (!peer_refusal.empty()) {
        throw CurlException(failed, CURLE_PEER_FAILED_VERIFICATION, "The server's certificate is refused: " + peer_refusal);
    }
    if (certificate_rejected) {
        throw CertificatePinningFailed(certificate_rejection_code);
    }
    error_buffer_.back() = 0;
    throw CurlException(failed, result, error_buffer_.data());
}

} // namespace zel::net
