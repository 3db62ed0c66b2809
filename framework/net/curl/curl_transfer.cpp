// curl_transfer.cpp: see curl_transfer.h.
#include "framework/net/curl/curl_transfer.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/text/string_conversion.h"
#include "framework/net/curl/curl_callbacks.h"
#include "framework/net/curl/curl_exception.h"
#include "framework/net/curl/curl_slist.h"
#include "framework/net/curl/tls_peer_verification.h"
#include "framework/net/model/http_date.h"
#include "framework/net/resolve/own_resolution.h"

#include <memory>


namespace zel::net {

namespace {

// Turns one request into libcurl options, runs it and reads the result back. PerformByCurl picks
// the method's options and goes on to setup_and_perform, for a GET by way of get, which adds the
// modification time and resume offset. setup_and_perform sets the common options, runs
// CurlHandle::perform and reads status, reason and server address. Meanwhile libcurl holds
// pointers to contexts on that function's stack, and check_before_request decides whether a
// request may go out. The easy handle keeps its options between transfers, so what one request
// sets, the next must set or clear.
constexpr long connect_timeout_ms = 15000;
// Works together with the next value: a transfer that stays below 10 bytes per second for 15
// seconds is ended, even if its whole timeout has not run out.
constexpr long low_speed_time_s = 15;
constexpr long low_speed_limit = 10;
constexpr long max_redirects = 10;
constexpr const char* allowed_protocols = "http,https,file";

// Maps the settings' scheme number to libcurl's bit mask. Scheme 0 means no authentication and is
// handled by apply_authentication before this is called. Where the mask allows several methods, as
// with CURLAUTH_ANY, libcurl first has to learn from the server which ones it offers.
long http_auth_mask(int32_t scheme) {
    switch (scheme) {
    case 1: return CURLAUTH_NONE;
    case 2: return CURLAUTH_BASIC;
    case 3: return CURLAUTH_DIGEST;
    case 4: return CURLAUTH_NEGOTIATE;
    case 5: return CURLAUTH_NTLM;
    case 6: return CURLAUTH_DIGEST_IE;
    case 7: return static_cast<long>(32); // NTLM through winbind
    case 8: return static_cast<long>(CURLAUTH_ONLY);
    case 9: return static_cast<long>(CURLAUTH_ANYSAFE);
    default: return static_cast<long>(CURLAUTH_ANY);
    }
}

long curl_http_version(int32_t version) {
    switch (version) {
    case http_version::v1_0: return CURL_HTTP_VERSION_1_0;
    case http_version::v1_1: return CURL_HTTP_VERSION_1_1;
    case http_version::v2_0: return CURL_HTTP_VERSION_2_0;
    default: throw exceptions::error("Unsupported HTTP version requested");
    }
}

} // namespace

// An explicit port wins: https with port 8443 gives 8443, https without one gives 443. A scheme
// other than http and https, such as file, gives 0.
uint16_t url_port(const Url& url) {
    if (url.port != 0) {
        return url.port;
    }
    return url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : 0;
}

void CurlTransfer::apply_proxy() {
    const ProxySettings& proxy = *proxy_settings;
    const bool proxied = proxy.mode == proxy_mode::http || proxy.mode == proxy_mode::socks4;
    // Without a proxy (or without its credentials) nothing of an earlier transfer on this
    // handle stays: libcurl's own defaults apply again.
    if (!proxied) {
        // A null proxy returns libcurl to its default lookup, which includes environment variables
        // such as http_proxy.
        handle->setopt(CURLOPT_PROXY, static_cast<const char*>(nullptr));
        handle->setopt(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        handle->setopt(CURLOPT_PROXYPORT, 0L);
    } else {
        handle->setopt(CURLOPT_PROXYTYPE,
                       static_cast<long>(proxy.mode == proxy_mode::socks4 ? CURLPROXY_SOCKS4 : CURLPROXY_HTTP));
        handle->setopt(CURLOPT_PROXY, proxy.host);
        handle->setopt(CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    }
    if (proxied && proxy.auth != 0) {
        // Every nonzero value other than 1 selects NTLM.
        handle->setopt(CURLOPT_PROXYAUTH, static_cast<long>(proxy.auth == 1 ? CURLAUTH_BASIC : CURLAUTH_NTLM));
        handle->setopt(CURLOPT_PROXYUSERNAME, proxy.user_name);
        handle->setopt(CURLOPT_PROXYPASSWORD, proxy.password);
    } else {
        handle->setopt(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        handle->setopt(CURLOPT_PROXYUSERNAME, static_cast<const char*>(nullptr));
        handle->setopt(CURLOPT_PROXYPASSWORD, static_cast<const char*>(nullptr));
    }
}

void CurlTransfer::apply_authentication() {
    const HttpSettings& settings = *http_settings;
    if (settings.auth_scheme != 0) {
        handle->setopt(CURLOPT_HTTPAUTH, http_auth_mask(settings.auth_scheme));
        handle->setopt(CURLOPT_USERNAME, settings.user_name);
        handle->setopt(CURLOPT_PASSWORD, settings.password);
        return;
    }
    // Credentials of an earlier transfer on this handle must not reach this one's server.
    handle->setopt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    handle->setopt(CURLOPT_USERNAME, static_cast<const char*>(nullptr));
    handle->setopt(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
}

curl_slist* CurlTransfer::resolve_list(const Url& url) const {
    const std::wstring host = to_wide(url.host);
    const uint16_t port = url_port(url);
    const tasklib::duration timeout = tasklib::duration::from_milliseconds(http_settings->timeout_ms);
    std::vector<ResolveEntry> entries = resolve_for_ip_version(host, port, timeout, http_settings->ip_version);
    entries.insert(entries.end(), http_settings->resolve_list.begin(), http_settings->resolve_list.end());
    // Owns the list while it grows, so an exception from append or a conversion frees what was
    // built so far.
    slist_ptr list;
    for (const ResolveEntry& entry : entries) {
        append(list, to_narrow(entry.host + L":" + std::to_wstring(entry.port) + L":" + entry.address));
    }
    return list.release();
}

bool CurlTransfer::check_server_certificate() {
    if (!certificate_check_armed_ || !certificate_check) {
        return true;
    }
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(handle->get(), CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr) {
        return true; // not connected yet: asked again by the next callback
    }
    // The internals pointer has a type that depends on the TLS library, so it may be passed to
    // query_remote_certificate only when that library is Schannel.
    if (session->backend != CURLSSLBACKEND_SCHANNEL) {
        return false;
    }
    if (session->internals == nullptr) {
        return true;
    }
    // Disarmed only here, after the early returns: a callback that comes before the session exists
    // must not use up the check. From here on the transfer has its one verdict, and later calls
    // return true at the top.
    certificate_check_armed_ = false;
    win::unique_certificate certificate;
    const long status = query_remote_certificate(session->internals, certificate);
    if (status != SEC_E_OK) {
        handle->certificate_rejected = true;
        handle->certificate_rejection_code = static_cast<int32_t>(status);
        return false;
    }
    if (!certificate) {
        // The query itself succeeded, so there is no error code to record and the code keeps the 0
        // that perform gave it.
        handle->certificate_rejected = true;
        return false;
    }
    const bool accepted = (*certificate_check)(certificate.get());
    if (!accepted) {
        handle->certificate_rejected = true;
    }
    return accepted;
}

bool CurlTransfer::check_before_request() {
    // The system's verification comes first, and its refusal ends the function, so the certificate
    // check sees only certificates that passed it. With verify_peer off, verify_host has no effect
    // here and the certificate check alone decides.
    if (http_settings->verify_peer && !handle->verify_peer_before_request(http_settings->verify_host)) {
        return false;
    }
    return check_server_certificate();
}

status_result CurlTransfer::get(const Url& url, IOutputStream* output, int64_t* modification_time,
                                const HttpHeaders* request_headers, HttpHeaders* response_headers,
                                std::wstring& primary_ip, tasklib::cancellation_ifc* cancellation) {
    // Clears what an earlier POST or PUT on this handle set; both calls bring libcurl back to GET.
    // A null output later turns that into HEAD through CURLOPT_NOBODY.
    handle->setopt(CURLOPT_POST, 0L);
    handle->setopt(CURLOPT_UPLOAD, 0L);
    HttpHeaders extra_headers;
    // The slot works in both directions: its time goes out as If-Modified-Since, and the server's
    // time replaces it after the transfer. When http_date gives no text, the header is left out.
    if (modification_time != nullptr) {
        handle->setopt(CURLOPT_FILETIME, 1L);
        if (const std::string date = http_date(*modification_time); !date.empty()) {
            extra_headers["If-Modified-Since"] = date;
        }
    } else {
        handle->setopt(CURLOPT_FILETIME, 0L);
    }
    // Continue a download only where the stream knows how much it holds.
    const uint64_t held = output != nullptr ? output->size() : 0;
    // A stream that already holds 1000 bytes asks for the content from byte 1000 on. An unknown
    // size counts as 0 and starts from the beginning.
    const curl_off_t resume_from = held != unknown_size ? static_cast<curl_off_t>(held) : 0;
    // The first option takes a long, which has 32 bits on Windows, so an offset above 2147483647,
    // say 5000000000, needs the 64-bit one. The else branch also writes 0, which clears an offset
    // left by an earlier download.
    if (resume_from > 0 && resume_from <= 0x7FFFFFFF) {
        handle->setopt(CURLOPT_RESUME_FROM, static_cast<long>(resume_from));
    } else {
        handle->setopt(CURLOPT_RESUME_FROM_LARGE, resume_from > 0 ? resume_from : curl_off_t{0});
    }
    const status_result result = setup_and_perform(url, output, nullptr, extra_headers, request_headers,
                                                   response_headers, primary_ip, cancellation);
    if (modification_time != nullptr) {
        // A server that sends no time also gives -1, so the caller sees one value for both cases.
        // If the transfer throws, this is not reached and the slot keeps its old time.
        curl_off_t time = -1;
        if (curl_easy_getinfo(handle->get(), CURLINFO_FILETIME_T, &time) != CURLE_OK) {
            time = -1;
        }
        *modification_time = time;
    }
    return result;
}

status_result CurlTransfer::setup_and_perform(const Url& url, IOutputStream* output, IInputStream* body,
                                              HttpHeaders& extra_headers, const HttpHeaders* request_headers,
                                              HttpHeaders* response_headers, std::wstring& primary_ip,
                                              tasklib::cancellation_ifc* cancellation) {
    const HttpSettings& settings = *http_settings;
    // Armed anew for each transfer, because check_server_certificate disarms it. A URL that is not
    // https has no certificate to check.
    certificate_check_armed_ = url.is_https() && certificate_check != nullptr;
    handle->setopt(CURLOPT_FAILONERROR, 0L);
    handle->setopt(CURLOPT_SSL_VERIFYPEER, settings.verify_peer ? 1L : 0L);
    handle->setopt(CURLOPT_SSL_VERIFYHOST, settings.verify_host ? 2L : 0L);
    // Schannel checks revocation unless told not to, so the setting is inverted: asking for the
    // check means passing no flag.
    handle->setopt(CURLOPT_SSL_OPTIONS,
                   (settings.options & http_option::check_revocation) != 0 ? 0L : static_cast<long>(CURLSSLOPT_NO_REVOKE));

    // libcurl keeps only the address of this context, so it must stay in this scope until perform
    // has returned.
    BodyContext body_context{this, body, cancellation};
    if (body != nullptr) {
        handle->setopt(CURLOPT_READFUNCTION, &read_callback);
        handle->setopt(CURLOPT_READDATA, &body_context);
        handle->setopt(CURLOPT_SEEKFUNCTION, &seek_callback);
        handle->setopt(CURLOPT_SEEKDATA, &body_context);
        const uint64_t size = body->size();
        // Without a known length the body is sent in chunks. Both size options are set in each
        // branch because POST reads one and an upload reads the other.
        if (size == unknown_size) {
            handle->setopt(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
            handle->setopt(CURLOPT_INFILESIZE_LARGE, curl_off_t{-1});
            extra_headers["Transfer-Encoding"] = "chunked";
            extra_headers["Expect"] = "";
        } else {
            handle->setopt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
            handle->setopt(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            if ((settings.options & http_option::empty_expect) != 0) {
                extra_headers["Expect"] = "";
            }
        }
    } else {
        handle->setopt(CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
        handle->setopt(CURLOPT_READDATA, static_cast<void*>(nullptr));
        handle->setopt(CURLOPT_SEEKFUNCTION, static_cast<curl_seek_callback>(nullptr));
        handle->setopt(CURLOPT_SEEKDATA, static_cast<void*>(nullptr));
        // A POST without a body must state length 0: with the read function reset, libcurl would
        // otherwise read the body from its default source, standard input.
        handle->setopt(CURLOPT_POSTFIELDSIZE, 0L);
        handle->setopt(CURLOPT_INFILESIZE_LARGE, curl_off_t{0});
    }
    apply_proxy();
    // A URL with another scheme makes perform fail before anything is sent.
    handle->setopt(CURLOPT_PROTOCOLS_STR, allowed_protocols);
    handle->setopt(CURLOPT_HTTP_VERSION, curl_http_version(settings.http_version));
    handle->setopt(CURLOPT_USERAGENT, settings.user_agent);
    handle->setopt(CURLOPT_TIMEOUT_MS, static_cast<long>(static_cast<uint32_t>(settings.timeout_ms)));
    apply_authentication();
    // Set on every transfer (null when empty) and freed only after it: the handle may have
    // carried an earlier transfer's list.
    const slist_ptr resolve(resolve_list(url));
    handle->setopt(CURLOPT_RESOLVE, resolve.get());
    handle->setopt(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    handle->setopt(CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
    handle->setopt(CURLOPT_LOW_SPEED_LIMIT, low_speed_limit);
    handle->setopt(CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    handle->setopt(CURLOPT_MAXREDIRS, max_redirects);

    slist_ptr header_list;
    // The headers set by this code come first, and the caller's are then filtered against them, so
    // a name such as If-Modified-Since is not sent twice with different values.
    for (const std::string& line : extra_headers.to_lines()) {
        append(header_list, line);
    }
    if (request_headers != nullptr) {
        for (const std::string& line : request_headers->to_lines_except(extra_headers)) {
            append(header_list, line);
        }
    }
    handle->setopt(CURLOPT_HTTPHEADER, header_list.get());
    // Giving the value to libcurl as an option, and not just as a header line, makes it decompress
    // the answer before the write callback gets it.
    const std::string accept_encoding =
        request_headers != nullptr ? request_headers->find("Accept-Encoding").second : std::string();
    handle->setopt(CURLOPT_ACCEPT_ENCODING, accept_encoding.c_str());

    // A zero or negative limit is passed on as 0, so a negative number never turns into a huge
    // unsigned one.
    const answer_size size(settings.size_limit > 0 ? static_cast<uint64_t>(settings.size_limit) : 0);
    ResponseContext response_context{this, output, size, {}, false, response_headers, cancellation};
    // Emptied before the transfer, so a map used for an earlier request does not keep headers the
    // new answer lacks.
    if (response_headers != nullptr) {
        response_headers->clear();
    }
    handle->setopt(CURLOPT_HEADERFUNCTION, &header_callback);
    handle->setopt(CURLOPT_HEADERDATA, &response_context);
    // Also without an output (HEAD): the handle must not keep an earlier transfer's context,
    // which is gone; a body that comes anyway is discarded.
    handle->setopt(CURLOPT_NOBODY, output != nullptr ? 0L : 1L);
    handle->setopt(CURLOPT_WRITEFUNCTION, &write_callback);
    handle->setopt(CURLOPT_WRITEDATA, &response_context);
    handle->setopt(CURLOPT_PREREQFUNCTION, &prerequest_callback);
    handle->setopt(CURLOPT_PREREQDATA, static_cast<void*>(this));
    handle->setopt(CURLOPT_XFERINFOFUNCTION, &progress_callback);
    handle->setopt(CURLOPT_XFERINFODATA, &response_context);
    // libcurl calls the progress function only while this option is 0.
    handle->setopt(CURLOPT_NOPROGRESS, 0L);
    // Keeps libcurl from using signals for its timeouts, which is required when transfers run in
    // several threads.
    handle->setopt(CURLOPT_NOSIGNAL, 1L);
    const long ip_resolve = settings.ip_version == 1   ? CURL_IPRESOLVE_V4
                            : settings.ip_version == 2 ? CURL_IPRESOLVE_V6
                                                       : CURL_IPRESOLVE_WHATEVER;
    handle->setopt(CURLOPT_IPRESOLVE, ip_resolve);
    // A std::string passed directly would match the template overload and enter libcurl's variadic
    // call as an object, so the character pointer is passed.
    const std::string url_text = url.toString();
    handle->setopt(CURLOPT_URL, url_text.c_str());

    // Runs after all options are set, so the hook can override any of them. What it changes beyond
    // the options set above stays on the handle for later transfers.
    if (before_perform && *before_perform) {
        (*before_perform)(handle->get());
    }
    handle->perform(ip_resolve);
    // Skipped when perform throws, so a hook cannot rely on it for clean-up after a failure.
    if (after_perform && *after_perform) {
        (*after_perform)(handle->get());
    }

    status_result result;
    // Because CURLOPT_FAILONERROR is off, a 404 arrives here as an ordinary status and not as an
    // exception. -1 means that libcurl could not be asked; 0 is its own answer when no response
    // code was received.
    long status = -1;
    if (curl_easy_getinfo(handle->get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        status = -1;
    }
    result.status = static_cast<int32_t>(status);
    result.status_text = parse_status_line(response_context.status_line).reason;
    primary_ip.clear();
    // The text belongs to the easy handle and is copied at once, since later use of the handle may
    // change it.
    const char* address = nullptr;
    if (curl_easy_getinfo(handle->get(), CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr) {
        primary_ip = to_wide(address);
    }
    return result;
}

status_result PerformByCurl(CurlTransfer& transfer, HttpRequest& request) {
    const Url url(request.url.toString());
    IOutputStream* output = request.output.get();
    switch (request.method) {
    case http_method::get:
        return transfer.get(url, output ? output : FakeOutputStream::instance().get(), &request.modification_time,
                            request.request_headers.get(), request.response_headers.get(), request.primary_ip,
                            request.cancellation.get());
    case http_method::get_without_body:
        return transfer.get(url, nullptr, &request.modification_time, request.request_headers.get(),
                            request.response_headers.get(), request.primary_ip, request.cancellation.get());
    case http_method::post:
    case http_method::put: {
        if (request.method == http_method::post) {
            transfer.handle->setopt(CURLOPT_POST, 1L);
        } else {
            // The order matters: clearing CURLOPT_POST puts libcurl back to GET, and
            // CURLOPT_UPLOAD then selects PUT. The other way round the request would go out as a
            // GET.
            transfer.handle->setopt(CURLOPT_POST, 0L);
            transfer.handle->setopt(CURLOPT_UPLOAD, 1L);
        }
        // An earlier GET on this handle may have left these set; a remaining resume offset would
        // make an upload skip the start of its body.
        transfer.handle->setopt(CURLOPT_FILETIME, 0L);
        transfer.handle->setopt(CURLOPT_RESUME_FROM_LARGE, curl_off_t{0});
        HttpHeaders extra_headers;
        // Without a reader the answer is discarded, never turned into a HEAD request.
        return transfer.setup_and_perform(url, output ? output : FakeOutputStream::instance().get(),
                                          request.body.get(), extra_headers, request.request_headers.get(),
                                          request.response_headers.get(), request.primary_ip,
                                          request.cancellation.get());
    }
    default:
        throw exceptions::error("zel::net::PerformByCurl: Http request " + std::to_string(request.method) +
                                " is not implemented");
    }
}

} // namespace zel::net
