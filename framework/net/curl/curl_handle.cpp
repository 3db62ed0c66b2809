// curl_handle.cpp: see curl_handle.h.
#include "framework/net/curl/curl_handle.h"

#include "framework/core/text/string_conversion.h"
#include "framework/net/curl/curl_exception.h"
#include "framework/net/model/http_exceptions.h"

namespace zel::net {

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
    check(curl_easy_setopt(easy_.get(), option, to_narrow(value).c_str()));
}

void CurlHandle::perform(long ip_resolve) {
    certificate_rejected = false;
    certificate_rejection_code = 0;
    error_buffer_.fill(0);
    const CURLcode result = safe_curl_init::easy_perform(easy_.get(), ip_resolve);
    if (result == CURLE_OK) {
        return;
    }
    if (certificate_rejected) {
        throw CertificatePinningFailed(certificate_rejection_code);
    }
    error_buffer_.back() = 0;
    const char* url = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    throw CurlException(url ? "CURL request failed (" + std::string(url) + ")." : "CURL request failed.", result,
                        error_buffer_.data());
}

} // namespace zel::net
