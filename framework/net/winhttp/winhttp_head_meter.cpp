// winhttp_head_meter.cpp: see winhttp_head_meter.h.
#include "framework/net/winhttp/winhttp_head_meter.h"

#include "framework/net/model/http_exceptions.h"

#include <algorithm>

namespace zel::net {

// Counts the bytes of a response's head through a status callback on the request handle. install
// gives the request a plain pointer to the meter as its context, on_status adds each reported
// count, and head_bytes reads the sum. The pointer does not keep the meter alive; only the
// returned shared_ptr does.
std::shared_ptr<winhttp_head_meter> winhttp_head_meter::install(HINTERNET request) {
    auto meter = std::make_shared<winhttp_head_meter>();
    auto context = reinterpret_cast<DWORD_PTR>(meter.get());
    if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        throw WinHttpException(L"WinHttpSetOption(WINHTTP_OPTION_CONTEXT_VALUE) failed.", GetLastError());
    }
    if (WinHttpSetStatusCallback(request, &winhttp_head_meter::on_status, WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
        throw WinHttpException(L"WinHttpSetStatusCallback failed.", GetLastError());
    }
    return meter;
}

uint64_t winhttp_head_meter::head_bytes(HINTERNET request) const {
    DWORD size = 0;
    // Called without a buffer just to learn the size, which comes in bytes of wide text. Dividing
    // gives characters: 200 bytes count as 100.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    return std::max<uint64_t>(received_.load(), size / sizeof(wchar_t));
}

void CALLBACK winhttp_head_meter::on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                            DWORD length) noexcept {
    if (status == WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED && context != 0 && information != nullptr &&
        length >= sizeof(DWORD)) {
        reinterpret_cast<winhttp_head_meter*>(context)->received_ += *static_cast<const DWORD*>(information);
    }
}

} // namespace zel::net
