// winhttp_bounds.cpp: see winhttp_bounds.h.
#include "framework/net/winhttp/winhttp_bounds.h"

#include "framework/net/model/http_exceptions.h"
#include "framework/tasks/threads/abandonable_step.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace zel::net {

// Turns the two settings into a fixed deadline and a byte limit that the upload, the download and
// the receive share. The deadline is taken once, at construction, so the object has to be created
// when the request starts. It uses the steady clock, which changes to the system time do not move.
request_bounds::request_bounds(int64_t timeout_ms, int64_t size_limit)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<uint32_t>(timeout_ms))),
      timeout_ms_(static_cast<uint32_t>(timeout_ms)), size_limit_(size_limit) {}

void request_bounds::throw_if_past() const {
    if (timeout_ms_ != 0 && std::chrono::steady_clock::now() >= deadline_) {
        throw WinHttpException(L"The request took longer than its time-out of " + std::to_wstring(timeout_ms_) +
                                   L" ms.",
                               ERROR_WINHTTP_TIMEOUT);
    }
}

answer_size request_bounds::answer() const {
    // A negative limit is treated like 0, no limit, instead of becoming a huge unsigned number.
    return answer_size(size_limit_ > 0 ? static_cast<uint64_t>(size_limit_) : 0);
}

void request_bounds::throw_too_large() const {
    throw WinHttpException(L"The response is larger than its size limit of " + std::to_wstring(size_limit_) + L" bytes.",
                           ERROR_WINHTTP_TIMEOUT);
}

DWORD request_bounds::remaining_ms() const {
    if (timeout_ms_ == 0) {
        return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    // A deadline already past yields 1, because 0 would tell WinHTTP to wait without limit.
    return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 1, timeout_ms_));
}

void request_bounds::bound_waits(HINTERNET request) const {
    DWORD left = remaining_ms();
    // Only narrower waits: when an option is refused, the handle's own time-outs still end them.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &left, sizeof left);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
}

void call_within(const request_bounds& bounds, std::function<void()> call) {
    // The step takes over call itself, since it may still be running after this function has left.
    // bounds is captured by reference only in the check that makes the caller leave.
    tasklib::run_abandonable_step([call = std::move(call)](const std::atomic<bool>&) { call(); },
                                  [&bounds] { bounds.throw_if_past(); });
}

} // namespace zel::net
