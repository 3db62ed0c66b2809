// curl_exception.cpp: see curl_exception.h.
#include "framework/net/curl/curl_exception.h"

namespace zel::net {

namespace {

// Turns a libcurl result code into an exception that carries the code both as a number and within
// its text. With an empty message and error text, code 28 gives "CURL failed. CURL error code: 28.
// Timeout was reached."
std::string curl_exception_text(const std::string& message, CURLcode code, const std::string& error_text) {
    std::string text = message.empty() ? "CURL failed." : message;
    text += " CURL error code: " + std::to_string(static_cast<int>(code)) + ".";
    // Without a description the whole piece is left out, so no stray blank and full stop appear.
    if (const char* description = curl_easy_strerror(code); description != nullptr && *description != '\0') {
        text += " " + std::string(description) + ".";
    }
    if (!error_text.empty()) {
        text += " " + error_text;
    }
    return text;
}

} // namespace

CurlException::CurlException(const std::string& message, CURLcode code, const std::string& error_text)
    : exceptions::error(static_cast<int32_t>(code), curl_exception_text(message, code, error_text)), curl_code_(code) {}

void check_curl_code(CURLcode code) {
    if (code != CURLE_OK) {
        throw CurlException({}, code, {});
    }
}

} // namespace zel::net
