// curl_transfer.h: zel::net::CurlTransfer, the set-up of one libcurl request.
//
// Every option that depends on the request is set again on each transfer, since the easy
// handle travels from request to request through hints. The host is resolved with the
// system's DNS API first and handed over as a resolve entry.
#pragma once
// libcurl first: it brings Windows Sockets, which must come before <windows.h>.
#include "framework/net/curl/curl_handle.h"

#include "framework/net/client/http_message_handler.h"

#include <functional>
#include <memory>

namespace zel::net {

using CurlHook = std::function<void(CURL*)>;

class CurlTransfer {
public:
    std::shared_ptr<CurlHandle> handle;
    std::shared_ptr<ProxySettings> proxy_settings;
    std::shared_ptr<HttpSettings> http_settings;
    std::shared_ptr<CertificateCheck> certificate_check;
    std::shared_ptr<CurlHook> before_perform;
    std::shared_ptr<CurlHook> after_perform;

    // A GET; the modification-time slot may be null.
    status_result get(const Url& url, IOutputStream* output, int64_t* modification_time,
                      const HttpHeaders* request_headers, HttpHeaders* response_headers, std::wstring& primary_ip,
                      tasklib::cancellation_ifc* cancellation);

    status_result setup_and_perform(const Url& url, IOutputStream* output, IInputStream* body, HttpHeaders& extra_headers,
                                    const HttpHeaders* request_headers, HttpHeaders* response_headers,
                                    std::wstring& primary_ip, tasklib::cancellation_ifc* cancellation);

    // False when the server certificate was refused (recorded on the handle); true to go on.
    bool check_server_certificate();

    // Before each request of the transfer: with peer verification on, the server's certificate
    // must pass the system's chain and name checks (the name only with host verification on),
    // then the certificate check. False (recorded on the handle) sends nothing.
    bool check_before_request();

private:
    void apply_proxy();
    void apply_authentication();
    curl_slist* resolve_list(const Url& url) const;

    bool certificate_check_armed_ = false;
};

// Dispatches the request by its method; throws zel::exceptions::error for another method.
status_result PerformByCurl(CurlTransfer& transfer, HttpRequest& request);

// The URL's port, or the scheme's default.
uint16_t url_port(const Url& url);

} // namespace zel::net
