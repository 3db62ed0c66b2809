// winhttp_body.h: moving request and response bodies through a WinHTTP request handle, in
// pieces of at most 64 KiB.
//
// The upload sends exactly the stream's size (chunked when it is unknown) and fails when the
// stream ends early rather than waiting for bytes that never come. The download tells the
// output stream the Content-Length first, so an in-memory stream refuses an oversized body
// before its first byte. Both keep to the request's bounds between pieces; the download waits
// for each piece only as long as the request has left, and refuses an answer above the size
// limit, its headers' bytes (head_bytes) counted with the body announced or received, before the
// body reaches the stream.
#pragma once
#include "framework/net/model/streams.h"
#include "framework/net/winhttp/winhttp_bounds.h"

#include <windows.h>
#include <winhttp.h>

namespace zel::net {

void upload_body(HINTERNET request, IInputStream& body, const request_bounds& bounds);
void download_body(HINTERNET request, IOutputStream& output, const request_bounds& bounds, uint64_t head_bytes);

} // namespace zel::net
