// https_post.h: one POST over HTTPS with WinHTTP, synchronous, for the ticket submission.
//
// A session is opened per submission with the agent "pelterra client" and WinHTTP's default
// proxy settings; each post opens its own connection and request and closes them again. Only
// the status "200" counts as success. Every wait is bounded, also where a byte that arrives
// renews WinHTTP's own time-outs:
// - the connection, the TLS handshake and the request's headers (all inside
//   WinHttpSendRequest), and a body held in memory (the ticket) with them, must go out within
//   the connection's time limit from the post's start;
// - a body read from a file (the package) then goes out as long as it progresses, each write
//   waiting at most timeout_ms;
// - the answer must come whole within the answer's time limit from the end of the body. A file's
//   last write returns while its last bytes may still sit in the system's buffers on the way over
//   a slow uplink (upload_pace.h), so its answer's first byte may come up to timeout_ms, and the
//   whole answer up to the time limit, after those bytes can have arrived: the allowance for them
//   is added to both;
// - the answer may hold at most the size limit, its status line and headers counted with its
//   body (framework/net/model/answer_size.h).
// Nothing ends a pending WinHttpSendRequest or WinHttpReceiveResponse from outside under Wine
// (closing the request does not), so each runs on a thread of its own
// (framework/tasks/threads/abandonable_step.h): a cancel or the time limit returns at once and
// leaves it to end by itself; it keeps the session, connection and request open until then.
//
// With the loopback certificate switch (service_endpoints.h) a post accepts any certificate, so
// it must reach the loopback service itself and nothing else: its session takes no proxy and it
// follows no redirect (a redirect is a status other than "200").
//
//   auto session = zel::app::open_ticket_session(target.service);
//   std::string answer;
//   zel::app::https_post(session, target, "/V1/MD", body, answer);
#pragma once
#include "app/submission/post_body.h"
#include "app/submission/request_bounds.h"
#include "app/submission/service_endpoints.h"
#include "framework/net/winhttp/winhttp_handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel::app {

struct https_target {
    support_service service;
    // How long to wait for the connection, for each send and for each read of the answer (the
    // first byte of the package's answer: after the allowance for the body still on its way).
    uint32_t timeout_ms = 30000;
    // How long a post may take to connect, its handshake and request (the ticket's body with
    // them) included; how long its answer may take from the end of the body (the package's with
    // the allowance); how many bytes the answer may have, headers included.
    uint32_t connect_time_limit_ms = default_connect_time_limit_ms;
    uint32_t answer_time_limit_ms = default_answer_time_limit_ms;
    uint32_t answer_size_limit = default_answer_size_limit;
    // Asked on the posting thread every 50 ms while the connection is made or the answer
    // awaited, and before every chunk of a file's body; true ends the post with error 995
    // (ERROR_OPERATION_ABORTED). Empty: never cancelled.
    std::function<bool()> cancelled;
};

inline constexpr const wchar_t* ticket_user_agent = L"pelterra client";

// Throws zel::exceptions::error with the last error when WinHTTP refuses. Without a proxy when
// the service's certificate checks are relaxed. Shared: a wait that a cancel or a time limit left
// behind keeps it.
std::shared_ptr<const net::winhttp_handle> open_ticket_session(const support_service& service);

// Posts body to path and stores the answer's body in response. WinHTTP failures throw
// zel::exceptions::error with their code and what failed; a status other than "200" throws 12152
// ("the service answered 500"; a redirect names where it points) without reading the body; an
// answer that ends before the length its headers announce throws 12030 ("the answer ended after
// 0 of 14 bytes"); a post not made, or an answer not whole, within its time limit, or an answer
// longer than its size limit, throws 12002 ("the connection and the request were not made within
// 60 s", "the answer did not come whole within 60 s", "the answer is longer than 1048576
// bytes"); a body above 4 GiB - 1 (the request's length is 32-bit) throws 223 before anything is
// sent; a cancel throws 995.
void https_post(const std::shared_ptr<const net::winhttp_handle>& session, const https_target& target,
                const std::string& path, post_body& body, std::string& response);

} // namespace zel::app
