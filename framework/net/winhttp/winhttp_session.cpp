// winhttp_session.cpp: one WinHTTP session and its exchanges (see winhttp_session.h).
#include "framework/net/winhttp/winhttp_session.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/handles/certificate_handles.h"
#include "framework/core/system/os_version.h"
#include "framework/core/text/string_conversion.h"
#include "framework/net/model/http_date.h"
#include "framework/net/model/http_exceptions.h"
#include "framework/net/winhttp/winhttp_body.h"
#include "framework/net/winhttp/winhttp_bounds.h"
#include "framework/net/winhttp/winhttp_cancellation.h"
#include "framework/net/winhttp/winhttp_head_meter.h"
#include "framework/net/winhttp/winhttp_primary_address.h"
#include "framework/net/winhttp/winhttp_proxy.h"

#include <vector>

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

namespace {

// Drives one blocking HTTP exchange through WinHTTP's session, connection and request handles.
// open has to succeed before request is called, because request uses the session handle, proxy and
// settings that open stores. request then sets up the request handle, sends the headers, checks
// the certificate, uploads the body, waits for the response and hands back its parts through the
// return value and out parameters. modification_time carries state both ways: it is read before
// the send and rewritten from the response. The connection handle is atomic because cancellation
// can take it from another thread. Failures leave as exceptions.
constexpr DWORD connect_timeout_ms = 30000;
// Size of the first buffer for a header's text, in bytes: 4096 bytes hold 2048 wide characters.
constexpr DWORD header_buffer_bytes = 4096;
// query_header_text gives up once WinHTTP asks for more bytes than this; 0x1000000 is 16 MiB.
constexpr DWORD header_buffer_limit = 0x1000000;
// FILETIME counts ticks of 100 nanoseconds from 1601; this is its value at the start of 1970.
constexpr int64_t filetime_of_1970 = 116444736000000000LL;

// Reads GetLastError itself, so call it straight after the failing call; another Win32 call in
// between could replace the code.
[[noreturn]] void fail(const std::wstring& step) {
    throw WinHttpException(step, GetLastError());
}

// Converts through FILETIME ticks. Midnight on 2 January 1970 lies 864000000000 ticks after the
// 1970 mark, and dividing by 10000000 ticks per second gives 86400. A time that cannot be
// converted yields 0, which modification_time treats as no time.
int64_t seconds_since_1970(const SYSTEMTIME& time) {
    FILETIME file_time{};
    if (!SystemTimeToFileTime(&time, &file_time)) {
        return 0;
    }
    const int64_t ticks = static_cast<int64_t>(ULARGE_INTEGER{{file_time.dwLowDateTime, file_time.dwHighDateTime}}.QuadPart);
    return (ticks - filetime_of_1970) / 10000000;
}

// The body text of the request's size: none, chunked, or a Content-Length the 32-bit total
// length cannot carry.
struct body_framing {
    std::wstring extra_headers;
    DWORD total_length = 0;
};

// Chooses how the body's length is announced. A null body keeps the defaults: no extra header and
// a total length of 0.
body_framing frame_body(IInputStream* body) {
    body_framing framing;
    if (body == nullptr) {
        return framing;
    }
    const uint64_t size = body->size();
    // The unknown size is ruled out before the value is treated as a byte count in the comparisons
    // below.
    if (size == unknown_size) {
        framing.extra_headers = L"Transfer-Encoding: chunked\r\nExpect:\r\n";
    } else if (size < 0x100000000ULL) {
        framing.total_length = static_cast<DWORD>(size);
    } else {
        // total_length stays 0 and the header alone states the size: a body of 5 GiB gives
        // "Content-Length: 5368709120".
        framing.extra_headers = L"Content-Length: " + std::to_wstring(size) + L"\r\n";
    }
    return framing;
}

// Throws unless the certificate was read, is present and is accepted by the check; a failed query
// counts as a refusal. It needs a request that has already been sent, because the certificate
// arrives with the TLS handshake.
void check_server_certificate(HINTERNET request, const CertificateCheck& check) {
    PCCERT_CONTEXT presented = nullptr;
    DWORD size = sizeof presented;
    const bool queried = WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &presented, &size);
    // WinHTTP hands over a context that the caller must free, so it gets its owner before any test
    // can throw.
    const win::unique_certificate certificate(presented);
    if (!queried || !certificate || !check(certificate.get())) {
        throw CertificatePinningFailed(0);
    }
}

} // namespace

std::wstring flags_in_memory_order(DWORD flags) {
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    // Takes the lowest byte first but writes each byte's high digit first, so a lowest byte of
    // 0x40 begins the text with "40".
    for (int i = 0; i < 4; ++i) {
        const DWORD byte = (flags >> (8 * i)) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

WinHttpSession::~WinHttpSession() {
    // The exchange leaves null behind, so either this destructor or a cancellation callback
    // obtains the handle, not both. The temporary owner then closes it.
    winhttp_handle(connect_.exchange(nullptr));
}

// Builds and configures the session in a local handle and stores it with the shared settings only
// at the end, so a throw on the way leaves the members as they were.
void WinHttpSession::open(std::shared_ptr<ProxySettings> proxy, std::shared_ptr<HttpSettings> settings,
                          std::shared_ptr<CertificateCheck> check) {
    const winhttp_proxy_config config = make_winhttp_proxy_config(*proxy, environment::is_windows81_or_later());
    winhttp_handle session(WinHttpOpen(settings->user_agent.c_str(), config.access_type,
                                       config.name.empty() ? WINHTTP_NO_PROXY_NAME : config.name.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        fail(L"WinHttpOpen failed.");
    }
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1;
    // TLS 1.0 goes in through the throwing helper, so open fails if even that is refused. The
    // wider set afterwards is only an attempt and its result is ignored.
    set_option(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1;
    if (environment::is_windows8_or_later()) {
        protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    }
    // Older systems refuse the wider set; TLS 1.0 alone then stays.
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    // Only the low 32 bits of the configured time-out reach WinHTTP.
    const auto timeout = static_cast<int>(static_cast<uint32_t>(settings->timeout_ms));
    // The arguments are the resolve, connect, send and receive time-outs in that order. Zero puts
    // no limit on name resolution, connecting gets its fixed 30 seconds, and the last two share
    // the configured value.
    if (!WinHttpSetTimeouts(session.get(), 0, connect_timeout_ms, timeout, timeout)) {
        fail(L"WinHttpSetTimeouts failed.");
    }
    session_ = std::move(session);
    proxy_ = std::move(proxy);
    settings_ = std::move(settings);
    check_ = std::move(check);
    modification_time = 0;
}

void WinHttpSession::set_option(HINTERNET handle, DWORD option, const void* value, DWORD size) {
    if (!WinHttpSetOption(handle, option, const_cast<void*>(value), size)) {
        fail(L"WinHttpSetOption failed.");
    }
}

// size goes in as the buffer's capacity in bytes and comes back as the number of bytes WinHTTP
// stored.
void WinHttpSession::query_option(HINTERNET handle, DWORD option, void* buffer, DWORD& size) {
    if (!WinHttpQueryOption(handle, option, buffer, &size)) {
        fail(L"WinHttpQueryOption(" + std::to_wstring(option) + L"). failed.");
    }
}

void WinHttpSession::set_credentials(HINTERNET handle, DWORD target, DWORD scheme, const std::wstring& user,
                                     const std::wstring& password) {
    if (!WinHttpSetCredentials(handle, target, scheme, user.c_str(), password.c_str(), nullptr)) {
        fail(L"WinHttpSetCredentials failed.");
    }
}

// Retries with a larger buffer until the text fits. WinHTTP counts in bytes while the vector
// counts wide characters, hence the divisions by sizeof(wchar_t).
std::wstring WinHttpSession::query_header_text(HINTERNET handle, DWORD query) {
    std::vector<wchar_t> buffer(header_buffer_bytes / sizeof(wchar_t));
    DWORD size = header_buffer_bytes;
    while (!WinHttpQueryHeaders(handle, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                                WINHTTP_NO_HEADER_INDEX)) {
        // Saved at once because several decisions and the exception below depend on this one code.
        const DWORD error = GetLastError();
        if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) {
            return {};
        }
        if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_NOT_ENOUGH_MEMORY) || size > header_buffer_limit) {
            throw WinHttpException(L"WinHttpQueryHeaders failed.", error);
        }
        // size now holds the number of bytes WinHTTP needs: 10000 bytes give a buffer of 5001
        // characters, one of them spare.
        buffer.assign(size / sizeof(wchar_t) + 1, 0);
    }
    // After success size is the text's length in bytes without the terminating null, so the string
    // does not include it.
    return std::wstring(buffer.data(), size / sizeof(wchar_t));
}

// One call may accept fewer bytes than offered, so the loop moves past what was written and offers
// the rest. A length of 0 makes no call.
void WinHttpSession::write_all(HINTERNET handle, const void* data, DWORD length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length != 0) {
        DWORD written = 0;
        if (!WinHttpWriteData(handle, bytes, length, &written)) {
            fail(L"WinHttpWriteData failed.");
        }
        bytes += written;
        length -= written;
    }
}

// Runs on an opened request handle before the send, since these options shape how the request goes
// out. An unsupported setting throws before anything has been sent.
void WinHttpSession::apply_settings(HINTERNET request) const {
    // Major and minor version, the two DWORDs that WINHTTP_OPTION_HTTP_VERSION expects.
    DWORD version[2] = {1, 1};
    switch (settings_->http_version) {
    case http_version::v1_0:
        version[1] = 0;
        break;
    case http_version::v1_1:
        break;
    case http_version::v2_0:
        version[0] = 2;
        version[1] = 0;
        break;
    default:
        throw exceptions::error("Unsupported HTTP version requested");
    }
    // HTTP/1.1 is WinHTTP's own default; some versions refuse to be told so.
    if (!WinHttpSetOption(request, WINHTTP_OPTION_HTTP_VERSION, version, sizeof version) &&
        settings_->http_version != http_version::v1_1) {
        fail(L"WinHttpSetOption failed.");
    }
    // Indexed by the settings' auth_scheme. Entries 0 and 1 are fillers that the range test below
    // keeps from being used; 4, for example, selects Negotiate. Values outside 2 to 5 set no
    // server credentials.
    static constexpr DWORD auth_schemes[] = {0, 0, WINHTTP_AUTH_SCHEME_BASIC, WINHTTP_AUTH_SCHEME_DIGEST,
                                             WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM};
    if (settings_->auth_scheme >= 2 && settings_->auth_scheme <= 5) {
        set_credentials(request, WINHTTP_AUTH_TARGET_SERVER, auth_schemes[settings_->auth_scheme],
                        settings_->user_name, settings_->password);
    }
    const DWORD disabled = settings_->follow_redirects ? 0 : WINHTTP_DISABLE_REDIRECTS;
    set_option(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
    // Enabling nothing is no change; some versions refuse the value 0.
    if ((settings_->options & http_option::check_revocation) != 0) {
        const DWORD enabled = WINHTTP_ENABLE_SSL_REVOCATION;
        set_option(request, WINHTTP_OPTION_ENABLE_FEATURE, &enabled, sizeof enabled);
    }
    DWORD security = 0;
    DWORD size = sizeof security;
    // The current flags are read first so that the relaxations below are added to them instead of
    // replacing them.
    query_option(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, size);
    // The two switches are independent: verify_host governs only the name match, verify_peer the
    // issuer, usage and validity dates.
    if (!settings_->verify_host) {
        security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    if (!settings_->verify_peer) {
        security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                    SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    }
    set_option(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
    // The send and receive time-outs do not bound the wait for the response headers everywhere.
    const auto timeout = static_cast<DWORD>(static_cast<uint32_t>(settings_->timeout_ms));
    set_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);
    if (!settings_->resolve_list.empty()) {
        throw WinHttpException(L"Resolve list is not supported by WinHTTP.", 0);
    }
}

// Handles are released in reverse order of creation, the request before its connection
// registrations. On a throw, modification_time may already have been cleared.
status_result WinHttpSession::request(const wchar_t* verb, const Url& url, IOutputStream* output, IInputStream* body,
                                      const HttpHeaders* request_headers, HttpHeaders* response_headers,
                                      std::wstring& primary_ip, tasklib::cancellation_ifc* cancellation) {
    const request_bounds bounds(settings_->timeout_ms, settings_->size_limit);
    const std::wstring host = to_wide(url.host);
    HINTERNET connect = WinHttpConnect(session_.get(), host.c_str(), url.port, 0);
    if (connect == nullptr) {
        fail(L"WinHttpConnect to " + host + L":" + std::to_wstring(url.port) + L" failed.");
    }
    // Publishes the new connection for cancellation and closes the one left by an earlier
    // exchange, if any.
    winhttp_handle(connect_.exchange(connect));
    // Declared first, so released last: the request handle's guard goes before it.
    const guarded_registrations connect_registrations(connect_, cancellation);

    std::wstring object_name = to_wide(url.path);
    if (!url.query.empty()) {
        object_name += L"?" + to_wide(url.query);
    }
    // With escaping disabled WinHTTP sends the path and query as given, so the Url must already
    // hold them in escaped form.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | (url.is_https() ? WINHTTP_FLAG_SECURE : 0);
    guarded_request_handle request(
        WinHttpOpenRequest(connect, verb, object_name.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request.get()) {
        fail(L"WinHttpOpenRequest(" + std::wstring(verb ? verb : L"NULL") + L"," + object_name + L",NULL,NULL,[]," +
             L"0x" + flags_in_memory_order(flags) + L") failed.");
    }
    request.guard(cancellation);

    // Proxy credentials need both a scheme and a user name. Scheme 2 means NTLM and every other
    // nonzero value Basic.
    if (proxy_->auth != 0 && !proxy_->user_name.empty()) {
        set_credentials(request.get(), WINHTTP_AUTH_TARGET_PROXY,
                        proxy_->auth == 2 ? WINHTTP_AUTH_SCHEME_NTLM : WINHTTP_AUTH_SCHEME_BASIC, proxy_->user_name,
                        proxy_->password);
    }
    apply_settings(request.get());
    if (request_headers != nullptr) {
        for (const std::string& line : request_headers->to_lines()) {
            const std::wstring wide = to_wide(line);
            // A header whose name is already present is joined to the existing value with a comma
            // instead of being replaced.
            if (!WinHttpAddRequestHeaders(request.get(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                          WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA)) {
                fail(L"WinHttpAddRequestHeaders failed.");
            }
        }
    }
    body_framing framing = frame_body(body);
    // An empty date text means there is no condition to send, and the header is left out.
    if (const std::string date = http_date(modification_time); !date.empty()) {
        framing.extra_headers += L"If-Unmodified-Since: " + to_wide(date) + L"\r\n";
    }
    // Cleared once used, so that a response without Last-Modified leaves 0 and not the time just
    // sent.
    modification_time = 0;
    bounds.bound_waits(request.get());
    call_within(bounds, [handle = request.get(), headers = std::move(framing.extra_headers),
                         total_length = framing.total_length] {
        // Sends the headers only; the body follows through upload_body. total_length is nonzero
        // only for a body whose size fits in 32 bits.
        if (!WinHttpSendRequest(handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, total_length, 0)) {
            fail(L"WinHttpSendRequest failed.");
        }
    });
    // Placed between the send, which completes the handshake, and the upload, so a refused
    // certificate stops the exchange before the body is written.
    if (url.is_https() && check_) {
        check_server_certificate(request.get(), *check_);
    }
    if (body != nullptr) {
        upload_body(request.get(), *body, bounds);
    }
    bounds.bound_waits(request.get());
    // Installed before WinHttpReceiveResponse so that it is in place while the response head
    // arrives. The lambda shares ownership of it.
    const std::shared_ptr<winhttp_head_meter> meter = winhttp_head_meter::install(request.get());
    call_within(bounds, [handle = request.get(), meter] {
        if (!WinHttpReceiveResponse(handle, nullptr)) {
            fail(L"WinHttpReceiveResponse failed.");
        }
    });
    const uint64_t head_bytes = meter->head_bytes(request.get());
    // Without an output no body is read, so the head alone is held against the size limit here.
    // Otherwise download_body receives head_bytes.
    if (output == nullptr && !bounds.answer().add(head_bytes)) {
        bounds.throw_too_large();
    }
    primary_ip = primary_address(request.get());

    DWORD status = 0;
    DWORD size = sizeof status;
    // A response without a status code is tolerated and reported as status 0; any other failure
    // throws.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
        GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND) {
        fail(L"WinHttpQueryHeaders failed.");
    }
    status_result result;
    result.status = static_cast<int32_t>(status & 0xFFFF);
    result.status_text = to_narrow(query_header_text(request.get(), WINHTTP_QUERY_STATUS_TEXT));

    // Last-Modified is read only together with the headers, so modification_time stays 0 when
    // response_headers is null.
    if (response_headers != nullptr) {
        response_headers->clear();
        response_headers->parse_raw(query_header_text(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF));
        SYSTEMTIME last_modified{};
        // The status query used size as its own in and out value, so it is set again for the
        // SYSTEMTIME.
        size = sizeof last_modified;
        if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LAST_MODIFIED | WINHTTP_QUERY_FLAG_SYSTEMTIME,
                                WINHTTP_HEADER_NAME_BY_INDEX, &last_modified, &size, WINHTTP_NO_HEADER_INDEX)) {
            modification_time = seconds_since_1970(last_modified);
        } else if (GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND) {
            fail(L"WinHttpQueryHeaders failed.");
        }
    }
    if (output != nullptr) {
        download_body(request.get(), *output, bounds, head_bytes);
    }
    return result;
}

} // namespace zel::net
