// https_post.h: one POST over HTTPS with WinHTTP, synchronous, for the ticket submission.
//
// A session is opened per submission with the agent "pelterra client" and WinHTTP's default
// proxy settings; each post opens its own connection and request and closes them again. Only
// the status "200" counts as success. Every wait is bounded: WinHTTP's own time-outs bound each
// wait for the server (under Wine the wait for the answer only with the receive-response
// time-out as well), and the answer as a whole, from the end of the body to its last byte,
// must come within its time limit and size limit, however slowly the service trickles it.
// Nothing ends the wait for an answer from outside under Wine (closing the request does not),
// so it runs on a thread of its own (framework/tasks/threads/abandonable_step.h): a cancel or
// the time limit returns at once and leaves it to end with the answer or a time-out; it keeps
// the session, connection and request open until then.
//
//   auto session = zel::app::open_ticket_session();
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
    // How long to wait for the connection, for each send and for each read of the answer
    // (WinHTTP's own default for the answer, which under Wine it does not keep without the
    // option).
    uint32_t timeout_ms = 30000;
    // How long the answer may take as a whole, from the end of the body to its last byte,
    // headers included, and how many bytes its body may have.
    uint32_t answer_time_limit_ms = default_answer_time_limit_ms;
    uint32_t answer_size_limit = default_answer_size_limit;
    // Asked on the posting thread before every chunk of a body and every 50 ms while the answer
    // is awaited; true ends the post with error 995 (ERROR_OPERATION_ABORTED). Empty: never
    // cancelled.
    std::function<bool()> cancelled;
};

inline constexpr const wchar_t* ticket_user_agent = L"pelterra client";

// Throws zel::exceptions::error with the last error when WinHTTP refuses. Shared: a wait for an
// answer that a cancel left behind keeps it.
std::shared_ptr<const net::winhttp_handle> open_ticket_session();

// Posts body to path and stores the answer's body in response. WinHTTP failures throw
// zel::exceptions::error with their code and what failed; a status other than "200" throws 12152
// ("the service answered 500") without reading the body; an answer that ends before the length
// its headers announce throws 12030 ("the answer ended after 0 of 14 bytes"); an answer that
// is not whole within its time limit, or longer than its size limit, throws 12002 ("the answer
// did not come whole within 60 s", "the answer is longer than 1048576 bytes"); a body above
// 4 GiB - 1 (the request's length is 32-bit) throws 223 before anything is sent; a cancel seen
// between chunks or while the answer is awaited throws 995.
void https_post(const std::shared_ptr<const net::winhttp_handle>& session, const https_target& target,
                const std::string& path, post_body& body, std::string& response);

} // namespace zel::app
