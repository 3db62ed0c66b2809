// internet_get.h: one plain web GET through WinINet, for analytics events and the version list.
//
// The session uses the agent "Caseloom" and the system's proxy settings, never the cache. The
// connection waits at most connect_timeout_ms and each wait for the server at most
// receive_timeout_ms; the request as a whole, from its start to the answer's last byte, at most
// time_limit_ms, and the answer may have at most size_limit bytes, its status line and headers
// counted with its body (framework/net/model/answer_size.h; under Wine, WinINet keeps only the
// first 4 KB of a longer header line, and the rest is bounded by the time limit alone). So a
// collector or version server that stops answering, answers one byte at a time or without end
// cannot hold the pre-check, the window or the package thread for ever. WinINet's waits cannot
// all be ended from outside, so the request runs on a thread of its own that the caller leaves at
// the time limit (framework/tasks/threads/abandonable_step.h); leaving, it closes the request's
// handles (app/submission/internet_handles.h), which ends WinINet's blocking call on Windows, and
// nothing more goes out for the request.
//
// Redirects (301, 302, 303, 307, 308) to http or https addresses are followed by the request
// itself, at most internet_redirect_limit of them: a captive portal that redirects every request
// to itself costs a handful of requests, not a stream of them until the program ends. A redirect
// from https to http is refused, as WinINet's own following refuses it.
//
//   std::string answer;
//   DWORD code = zel::app::internet_get(url, {2000, 5000, 10000, 1 << 20}, answer);
#pragma once
#include "app/submission/request_bounds.h"

#include <cstdint>
#include <string>

namespace zel::app {

// The redirects one request follows; one more fails it with 12156 (ERROR_HTTP_REDIRECT_FAILED).
inline constexpr uint32_t internet_redirect_limit = 3;

struct internet_bounds {
    uint32_t connect_timeout_ms = 0;  // 0: WinINet's default
    uint32_t receive_timeout_ms = 5000;
    uint32_t time_limit_ms = default_answer_time_limit_ms;
    uint32_t size_limit = default_answer_size_limit;
};

// Reads the answer's body into answer (empty after a failure). Returns 0 when the request was
// made and its answer read to the end, 12002 (ERROR_INTERNET_TIMEOUT) when it broke one of its
// bounds, 12156 (ERROR_HTTP_REDIRECT_FAILED) when it was redirected more often than the limit
// allows or without a Location, 12040 (ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR) when an https
// address redirected to an http one, 12152 (ERROR_HTTP_INVALID_SERVER_RESPONSE) when the connection
// ended with no status line, otherwise the code of the first failing call.
uint32_t internet_get(const std::wstring& url, const internet_bounds& bounds, std::string& answer);

// Text as a query value: every byte of its UTF-8 form except the unreserved characters
// (letters, digits, "-", ".", "_", "~") as %XX, so blanks, commas, "&", "#" and "%" in labels
// can neither break nor add parameters.
std::wstring percent_encode(const std::wstring& text);

} // namespace zel::app
