// winhttp_session.h: zel::net::WinHttpSession, the WinHTTP state of one Perform.
//
// open makes the session (proxy, TLS protocols, time-outs); request runs one exchange on it:
// connection, request handle, options, headers, body, certificate check, response, headers
// and body. Cancelling the calling task, or the request's own cancellation object, closes the
// open handles so that a blocked call fails. The settings' time-out bounds each wait for the
// server and the whole exchange, their size limit the response, headers with body
// (winhttp_bounds.h). Every failing WinHTTP call throws zel::net::WinHttpException naming the
// step. The session and its connection are closed when the object goes.
//
//   zel::net::WinHttpSession session;
//   session.open(proxy, settings, nullptr);
//   auto [status, text] = session.request(L"GET", url, output.get(), nullptr, nullptr,
//                                         response_headers.get(), primary_ip, nullptr);
#pragma once
#include "framework/net/client/http_message_handler.h"
#include "framework/net/winhttp/winhttp_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::tasklib {
class cancellation_ifc;
}

namespace zel::net {

class WinHttpSession {
public:
    WinHttpSession() = default;
    ~WinHttpSession();
    WinHttpSession(const WinHttpSession&) = delete;
    WinHttpSession& operator=(const WinHttpSession&) = delete;

    void open(std::shared_ptr<ProxySettings> proxy, std::shared_ptr<HttpSettings> settings,
              std::shared_ptr<CertificateCheck> check);

    // One exchange; every pointer may be null.
    status_result request(const wchar_t* verb, const Url& url, IOutputStream* output, IInputStream* body,
                          const HttpHeaders* request_headers, HttpHeaders* response_headers,
                          std::wstring& primary_ip, tasklib::cancellation_ifc* cancellation);

    // Seconds since 1970 UTC, 0 for none: sent as the condition of the next request and
    // replaced by the response's Last-Modified time.
    int64_t modification_time = 0;

    static void set_option(HINTERNET handle, DWORD option, const void* value, DWORD size);
    static void query_option(HINTERNET handle, DWORD option, void* buffer, DWORD& size);
    static void set_credentials(HINTERNET handle, DWORD target, DWORD scheme, const std::wstring& user,
                                const std::wstring& password);
    // The header's text; empty when the response has no such header.
    static std::wstring query_header_text(HINTERNET handle, DWORD query);
    static void write_all(HINTERNET handle, const void* data, DWORD length);

private:
    void apply_settings(HINTERNET request) const;

    winhttp_handle session_;
    std::shared_ptr<ProxySettings> proxy_;
    std::shared_ptr<HttpSettings> settings_;
    std::shared_ptr<CertificateCheck> check_;
    std::atomic<HINTERNET> connect_{nullptr}; // cancellation callbacks take it out from other threads
};

// The text WinHttpOpenRequest's failure names its flags with: eight upper-case hexadecimal
// digits of the flags' bytes in memory order (0x800040 is "40008000").
std::wstring flags_in_memory_order(DWORD flags);

} // namespace zel::net
