// winhttp_bounds.h: the whole-request time-out and the size limit of the WinHTTP back end.
//
// WinHTTP's own time-outs bound each wait for the server, and under Wine a byte that arrives
// renews them, also while the response's headers come in: alone they let a server that
// trickles its answer hold a request for ever. These bounds hold across the whole request,
// from its start to the body's last byte, and the size limit counts the response's headers with
// its body (model/answer_size.h); breaking one fails the request with zel::net::WinHttpException
// code 12002 (ERROR_WINHTTP_TIMEOUT) and a text naming the bound.
//
//   const zel::net::request_bounds bounds(settings.timeout_ms, settings.size_limit);
//   bounds.throw_if_past();
//   zel::net::answer_size size = bounds.answer();
//   if (!size.add(received)) bounds.throw_too_large();
#pragma once
#include "framework/net/model/answer_size.h"

#include <chrono>
#include <cstdint>
#include <functional>

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

class request_bounds {
public:
    // timeout_ms and size_limit as the settings give them: the low 32 bits of the time-out
    // count, and 0 is no limit (as for WinHTTP's own time-outs and libcurl's).
    request_bounds(int64_t timeout_ms, int64_t size_limit);

    void throw_if_past() const;
    // A count of the response's bytes against the size limit, and the failure once it is above.
    answer_size answer() const;
    [[noreturn]] void throw_too_large() const;
    // Milliseconds left before the deadline, at least 1; 0 without a deadline (WinHTTP's own
    // "no limit").
    DWORD remaining_ms() const;
    // Sets the request's waits for the server (for the response, for the next data) to the
    // time left.
    void bound_waits(HINTERNET request) const;

private:
    std::chrono::steady_clock::time_point deadline_;
    uint32_t timeout_ms_;
    int64_t size_limit_;
};

// Runs call, a WinHTTP call on the request that waits for the server (the receive; under Wine
// also a send without a body, which reads the response's headers), and waits for it at most
// until the deadline. Under Wine nothing ends such a call from outside and a trickled header
// renews its time-out with every byte, so it runs on a thread of its own that the caller
// leaves at the deadline; it then ends with the answer or when its handle's time-out comes.
// call must own what it uses besides the request's handle, which stays valid for a call in
// progress even when the caller closes it after leaving.
void call_within(const request_bounds& bounds, std::function<void()> call);

} // namespace zel::net
