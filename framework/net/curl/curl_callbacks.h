// curl_callbacks.h: the libcurl callbacks of one transfer and what they share.
//
// Before each request of the transfer goes out, the pre-request callback verifies the server's
// certificate on a TLS connection (tls_peer_verification.h) and runs the handler's certificate
// check: a refused server gets nothing of the request.
//
// Every callback catches everything and answers libcurl with "abort" instead: a rejected
// server certificate, a cancelled request or task, a body stream that ends before its size,
// a response beyond the size limit (also one whose Content-Length announces more, before its
// first byte) or a stream that refuses its announced size all end the transfer with libcurl's
// error code (42 aborted by callback, 23 write error). The size limit counts the status lines and
// headers with the body (model/answer_size.h).
//
// The header callback keeps the status line and headers of the last response of a transfer
// (after interim answers and redirects); the trailer of a chunked body is dropped.
#pragma once
#include "framework/net/model/answer_size.h"
#include "framework/net/model/http_headers.h"
#include "framework/net/model/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <curl/curl.h>

namespace zel::tasklib {
class cancellation_ifc;
}

namespace zel::net {

class CurlTransfer;

struct BodyContext {
    CurlTransfer* transfer;
    IInputStream* body;
    tasklib::cancellation_ifc* cancellation;
    uint64_t sent = 0; // bytes the stream delivered so far
};

struct ResponseContext {
    CurlTransfer* transfer;
    IOutputStream* output;   // may be null
    answer_size size;        // of every status line, header and body byte of the transfer
    std::string status_line; // of the final response
    bool headers_complete = false;
    HttpHeaders* headers;    // may be null
    tasklib::cancellation_ifc* cancellation;
};

struct StatusLine {
    std::string version;
    std::string code;
    std::string reason;
};

// Version up to the first blank, code up to the next, reason to the end without CR and LF.
StatusLine parse_status_line(const std::string& line);
// Trailing CR and LF cut, then name and value as HttpHeaders::split_line cuts them.
std::pair<std::string, std::string> parse_header_line(std::string_view line);

int prerequest_callback(void* transfer, char* primary_ip, char* local_ip, int primary_port, int local_port);
size_t read_callback(char* buffer, size_t size, size_t count, void* context);
int seek_callback(void* context, curl_off_t offset, int origin);
size_t write_callback(char* data, size_t size, size_t count, void* context);
size_t header_callback(char* data, size_t size, size_t count, void* context);
int progress_callback(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Discards a response body nobody reads; its size is unknown.
class FakeOutputStream : public IOutputStream {
public:
    static const std::shared_ptr<FakeOutputStream>& instance();
    void write(const void*, uint64_t) override {}
    uint64_t size() const override { return unknown_size; }
};

} // namespace zel::net
