// winhttp_head_meter.h: how many bytes a response's status line and headers took on the wire.
//
// WinHTTP hands out the headers it kept, and Wine's keeps only the first 1.5 KB or so of a longer
// line: a 64 MiB header line shows as a short one, though every byte of it came. WinHTTP's status
// callback tells the bytes it read to receive the response; the meter counts them (the first few
// KB of the body may come with the headers and count with them). A request's receive may outlive
// its caller (winhttp_bounds.h), so whoever runs a receive holds the meter until it returns.
//
//   const auto meter = zel::net::winhttp_head_meter::install(request);  // before the receive
//   WinHttpReceiveResponse(request, nullptr);
//   size.add(meter->head_bytes(request));
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

class winhttp_head_meter {
public:
    // Throws WinHttpException when the request takes no status callback.
    static std::shared_ptr<winhttp_head_meter> install(HINTERNET request);

    // The bytes read for the response so far, and at least the length of the headers WinHTTP
    // kept (for a system that tells no counts).
    uint64_t head_bytes(HINTERNET request) const;

private:
    static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                   DWORD length) noexcept;

    std::atomic<uint64_t> received_{0};
};

} // namespace zel::net
