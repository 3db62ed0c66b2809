// winhttp_body.cpp: request and response bodies over WinHTTP (see winhttp_body.h).
#include "framework/net/winhttp/winhttp_body.h"

#include "framework/core/exceptions/exceptions.h"
#include "framework/core/exceptions/format.h"
#include "framework/net/model/http_exceptions.h"
#include "framework/net/winhttp/winhttp_session.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace zel::net {

namespace {

// Copies bodies between streams and a WinHTTP request through one buffer of piece_size bytes. An
// upload asks the stream for its size and either sends that many bytes or, when the size is
// unknown, frames each piece as an HTTP chunk. A download checks the announced length, then
// alternates between asking how much data is available and reading it until WinHTTP reports none.
// All loops check the request's deadline before each round, so a call already in progress is not
// interrupted by that check.
constexpr DWORD piece_size = 65536;

void upload_chunked(HINTERNET request, IInputStream& body, std::vector<uint8_t>& buffer,
                    const request_bounds& bounds) {
    while (true) {
        bounds.throw_if_past();
        const auto count = static_cast<DWORD>(body.read(buffer.data(), piece_size));
        // The size line is hexadecimal, as chunked encoding requires: a full piece of 65536 bytes
        // is announced as "10000".
        const std::string size_line = format("%lx\r\n", static_cast<unsigned long>(count));
        WinHttpSession::write_all(request, size_line.data(), static_cast<DWORD>(size_line.size()));
        if (count != 0) {
            WinHttpSession::write_all(request, buffer.data(), count);
        }
        // This line break closes the chunk. For the last one, with count 0, it follows "0\r\n"
        // directly and so forms the "0\r\n\r\n" that ends the body.
        WinHttpSession::write_all(request, "\r\n", 2);
        if (count == 0) {
            return;
        }
    }
}

} // namespace

void upload_body(HINTERNET request, IInputStream& body, const request_bounds& bounds) {
    const uint64_t size = body.size();
    std::vector<uint8_t> buffer(piece_size);
    if (size == unknown_size) {
        upload_chunked(request, body, buffer, bounds);
        return;
    }
    uint64_t written = 0;
    while (written < size) {
        bounds.throw_if_past();
        // A stream that delivers more than its size is cut off at that size. With 70000 bytes
        // announced, the second round writes at most 4464, even if the read returned more.
        const uint64_t count = std::min<uint64_t>(body.read(buffer.data(), piece_size), size - written);
        if (count == 0) {
            throw exceptions::error(ERROR_HANDLE_EOF, "The request body stream ended before its announced size.");
        }
        WinHttpSession::write_all(request, buffer.data(), static_cast<DWORD>(count));
        written += count;
    }
}

void download_body(HINTERNET request, IOutputStream& output, const request_bounds& bounds, uint64_t head_bytes) {
    answer_size size = bounds.answer();
    if (!size.add(head_bytes)) {
        bounds.throw_too_large();
    }
    const std::wstring length = WinHttpSession::query_header_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty()) {
        // A missing length, or one that does not parse to a positive number, skips both the early
        // check and the reserve; the limit is then enforced only on the bytes received.
        if (const long long announced = std::wcstoll(length.c_str(), nullptr, 0); announced > 0) {
            if (!size.fits_still(static_cast<uint64_t>(announced))) {
                bounds.throw_too_large();
            }
            output.reserve(static_cast<uint64_t>(announced));
        }
    }
    std::vector<uint8_t> buffer(piece_size);
    while (true) {
        bounds.throw_if_past();
        // The time left shrinks with each round, so the waits are set again before each query.
        bounds.bound_waits(request);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            throw WinHttpException(L"WinHttpQueryDataAvailable failed.", GetLastError());
        }
        if (available == 0) {
            return;
        }
        // More can be available than the buffer holds: 100000 bytes take at least two reads, of up
        // to 65536 and then 34464.
        while (available != 0) {
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer.data(), std::min(available, piece_size), &read)) {
                throw WinHttpException(L"WinHttpReadData failed.", GetLastError());
            }
            if (read == 0) {
                break;
            }
            // Counted before the write, so the piece that breaks the limit never reaches the
            // stream.
            if (!size.add(read)) {
                bounds.throw_too_large();
            }
            output.write(buffer.data(), read);
            available -= std::min(available, read);
        }
    }
}

} // namespace zel::net
