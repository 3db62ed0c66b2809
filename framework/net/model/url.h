// url.h: zel::net::Url, the parsed form of an absolute http or https URL.
//
// The system's own parser (the platform's cracker keeps fragments in the path and cannot read
// bracketed IPv6 hosts). The scheme is recognised without regard to case and stored in lower
// case, so "HTTPS://h/" means TLS to port 443 everywhere, never clear text to port 80. A
// bracketed IPv6 host keeps its brackets ("[::1]"), so the record prints back as it was given.
// User information and fragments are dropped; an explicit default port is stored as 0.
//
//   zel::net::Url url("https://127.0.0.1:8443/v1/context?x=1#top");
//   url.port;        // 8443
//   url.query;       // "x=1"
//   url.toString();  // "https://127.0.0.1:8443/v1/context?x=1"
#pragma once
#include <cstdint>
#include <string>

namespace zel::net {

struct Url {
    std::string scheme; // "http" or "https"
    std::string host;   // UTF-8; an IPv6 literal in brackets
    uint16_t port = 0;  // 0: the scheme's default
    std::string path;   // UTF-8 as written, normally with its leading "/"; may be empty
    std::string query;  // UTF-8, without "?" and without the fragment

    Url() = default;
    // Parses UTF-8 text; throws zel::exceptions::error (87) when it is no absolute http(s) URL.
    explicit Url(const std::string& text);

    // Fills the record from wide text; throws zel::exceptions::error (87) with the text in the
    // message when it is no absolute http(s) URL (the record is then partly filled).
    void parse(const std::wstring& text);

    std::string toString() const;

    bool is_https() const { return scheme == "https"; }
};

} // namespace zel::net
