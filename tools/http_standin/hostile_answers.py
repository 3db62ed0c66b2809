"""Answers that never come whole in time, for the tests of the clients' bounds: shared by the HTTP
back-end stand-in (standin.py) and the stand-in support service (tools/support_service).

Each takes a BaseHTTPRequestHandler that has read its request, answers 200 and ends when the
client goes away, or after `limit` seconds at most, closing the connection:
  trickle_body(handler, body)   the status line and headers at once (Content-Length of body),
                                then the body one byte every `interval` seconds
  trickle_head(handler, body)   the status line and headers one byte every `interval` seconds
                                (padded to take `limit` seconds), then the body
  endless_body(handler)         a chunked body whose chunks of `piece` bytes come as fast as the
                                client takes them and never end
  big_head(handler, body, size, line)
                                at once: the status line and headers padded to `size` bytes, in
                                header lines of at most `line` bytes (one line without), then body
"""
import time

GONE = (OSError, ValueError)  # a reset, a broken pipe, a TLS error, a closed file


def _send_slowly(handler, data, interval, ends):
    for index in range(len(data)):
        if time.monotonic() >= ends:
            return False
        handler.wfile.write(data[index:index + 1])
        handler.wfile.flush()
        time.sleep(interval)
    return True


def _head(status_line, headers):
    return (status_line + "".join("%s: %s\r\n" % pair for pair in headers) + "\r\n").encode("latin-1")


def trickle_body(handler, body, interval=1.0, limit=300, content_type="application/octet-stream"):
    handler.close_connection = True
    try:
        handler.wfile.write(_head("HTTP/1.1 200 OK\r\n", [("Content-Type", content_type),
                                                          ("Content-Length", str(len(body)))]))
        _send_slowly(handler, body, interval, time.monotonic() + limit)
    except GONE:
        pass


def trickle_head(handler, body, interval=1.0, limit=300, content_type="application/octet-stream"):
    handler.close_connection = True
    padding = "x" * int(limit / interval)
    head = _head("HTTP/1.1 200 OK\r\n", [("Content-Type", content_type), ("X-Padding", padding),
                                         ("Content-Length", str(len(body)))])
    try:
        if _send_slowly(handler, head, interval, time.monotonic() + limit):
            handler.wfile.write(body)
    except GONE:
        pass


def endless_body(handler, piece=16384, limit=300, content_type="application/octet-stream"):
    handler.close_connection = True
    chunk = b"%x\r\n%s\r\n" % (piece, bytes(index % 251 for index in range(piece)))
    ends = time.monotonic() + limit
    try:
        handler.wfile.write(_head("HTTP/1.1 200 OK\r\n", [("Content-Type", content_type),
                                                          ("Transfer-Encoding", "chunked")]))
        while time.monotonic() < ends:
            handler.wfile.write(chunk)
    except GONE:
        pass


def big_head(handler, body, size, line=None, content_type="application/octet-stream"):
    handler.close_connection = True
    plain = _head("HTTP/1.1 200 OK\r\n", [("Content-Type", content_type), ("Content-Length", str(len(body)))])
    padding, left, index = [], size - len(plain), 0
    while left > 0:
        # "X-Padding-N: " and the line's end take the rest of each line.
        name = "X-Padding-%d" % index
        value = max(1, min(left, line or left) - len(name) - 4)
        padding.append((name, "x" * value))
        left -= len(name) + 4 + value
        index += 1
    try:
        handler.wfile.write(_head("HTTP/1.1 200 OK\r\n", padding + [("Content-Type", content_type),
                                                                      ("Content-Length", str(len(body)))]) + body)
    except GONE:
        pass
