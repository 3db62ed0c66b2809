// curl_exception.h: zel::net::CurlException, a failed libcurl call or transfer.
//
// Its code is libcurl's result code; its text names the step, the code, libcurl's description
// and the error buffer's text:
//   "CURL request failed (http://127.0.0.1:8080/x). CURL error code: 28. Timeout was reached. <detail>"
//
//   zel::net::check_curl_code(curl_easy_setopt(easy, CURLOPT_URL, url));
#pragma once
#include "framework/core/exceptions/exceptions.h"

#include <string>

#include <curl/curl.h>

namespace zel::net {

class CurlException : public exceptions::error {
public:
    CurlException(const std::string& message, CURLcode code, const std::string& error_text);

    CURLcode curl_code() const noexcept { return curl_code_; }

private:
    CURLcode curl_code_;
};

// Throws CurlException with an empty message when the code is not CURLE_OK.
void check_curl_code(CURLcode code);

} // namespace zel::net
