#!/usr/bin/python3
"""Stand-in for the maker's packet-responder service, on loopback only.

HTTPS POST /v1/context on 127.0.0.1:8443 (a test CA and server certificate made with openssl at
start-up; the tests make the CA a trusted root of their prefix while they run): the body is a
DownloadContextRequest, decoded with python's protobuf from the same .proto file the program is
built from; both headers "Vexa-Version: 0" and
"Vexa-Header-Content-Type: application/json" must be present (else 400). The context chooses
the answer:
  network-diagnostics  the test configurations below (CONFIGS), one DownloadContextResponse
  growing-<any>        {"a"} at the first download of that name, {"a", "late"} at every later one
  status500            status 500
  garbage              status 200 with bytes that are no response message
  plaintext            a configuration whose content is no JSON
  array                a configuration whose content is a JSON array
  uppertcp             an endpoint whose protocol is "TCP"
  portword             an endpoint whose port is a text
  badbase64-silent     test "t" expects "!!!!" (no base64) from the TCP server that never answers
  badbase64-mismatch   test "t" expects "aGVsbG8" (no base64) from the TCP server that answers other bytes
  hold                 an answer trickled until the client leaves (or HOLD_SECONDS pass)
  reset                the connection is reset
  anything else        an empty response (no configurations)
HTTPS on 127.0.0.2:8443 holds every request as "hold" does.

The configurations' endpoints live on 127.0.0.1: TCP echo, TCP echo on port 7, a TCP server
that answers other bytes, one that closes after the request, one that never answers, one that
echoes one byte a segment; UDP echo and a UDP server whose answer is longer than the request.

Plain HTTP control server on a free port of 127.0.0.1:
  GET /log                         the downloads as JSON: host, context, headers, outcome
  GET /count?event=E               how often event E happened so far
  GET /await?event=E&count=N       answers once event E happened N times (504 after 10 s):
                                   "held" (a download is being held), "hold-ended", "silent"
                                   (the silent TCP server got a request)

Usage: packet_responder.py COMMAND [ARGS...]
runs COMMAND with CASELOOM_PACKET_RESPONDER_STANDIN=control=PORT;ca=Z:\\...\\ca.der and
CASELOOM_PACKET_RESPONDER_HOST=127.0.0.1 and exits with its exit code.
"""
import base64
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO_ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "support_service"))
from support_service import make_certificates  # noqa: E402  (the same test CA as the support service)

SERVICE_PORT = 8443
HOLD_SECONDS = 60
# Below the 15 s a libcurl client of this build waits for a silent answer.
AWAIT_SECONDS = 10


def load_messages(state):
    out = os.path.join(state, "py")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["protoc", "--proto_path=" + PROTO_ROOT, "--python_out=" + out,
                    os.path.join(PROTO_ROOT, "framework/gpb/packet_responder/PacketResponder.proto")],
                   check=True, stderr=subprocess.DEVNULL)
    sys.path.insert(0, out)
    from framework.gpb.packet_responder import PacketResponder_pb2
    return PacketResponder_pb2


class Events:
    """Counted events the tests wait for instead of sleeping."""

    def __init__(self):
        self.condition = threading.Condition()
        self.counts = {}
        self.downloads = []

    def happened(self, name):
        with self.condition:
            self.counts[name] = self.counts.get(name, 0) + 1
            self.condition.notify_all()

    def count(self, name):
        with self.condition:
            return self.counts.get(name, 0)

    def wait(self, name, count):
        with self.condition:
            return self.condition.wait_for(lambda: self.counts.get(name, 0) >= count, AWAIT_SECONDS)

    def record(self, download):
        with self.condition:
            self.downloads.append(download)


EVENTS = Events()


def b64(data):
    return base64.b64encode(data).decode("ascii")


def endpoint(protocol, port, exchanges, timeout=5000):
    return {"protocol": protocol, "port": port, "timeout": timeout,
            "exchange": [{"request": [b64(r) for r in req], "response": [b64(r) for r in resp]}
                         for req, resp in exchanges]}


def make_configs(ports):
    """The tests of "network-diagnostics" as (config id, test) pairs, in the order sent."""
    echo = ports["tcp_echo"]
    wrapped = b64(b"hello packet responder")
    return [
        ("tcp-echo", {"endpoints": [endpoint("tcp", echo, [([b"hello"], [b"hello"]),
                                                            ([b"a", b"bc"], [b"ab", b"c"])])]}),
        ("udp-echo", {"endpoints": [endpoint("udp", ports["udp_echo"], [([b"ping"], [b"ping"])])]}),
        ("two-endpoints", {"endpoints": [endpoint("udp", ports["udp_echo"], [([b"1"], [b"1"])]),
                                         endpoint("tcp", echo, [([b"2"], [b"2"])])]}),
        ("mismatch", {"endpoints": [endpoint("tcp", ports["tcp_other"], [([b"hello"], [b"hello"])])]}),
        ("closed", {"endpoints": [endpoint("tcp", ports["tcp_closer"], [([b"hello"], [b"hello"])])]}),
        ("silence", {"endpoints": [endpoint("tcp", ports["tcp_silent"], [([b"hello"], [b"hello"])], 300)]}),
        ("silence-long", {"endpoints": [endpoint("tcp", ports["tcp_silent"], [([b"hello"], [b"hello"])],
                                                 600000)]}),
        ("split", {"endpoints": [endpoint("tcp", ports["tcp_split"], [([b"segmented"], [b"segmented"])])]}),
        ("udp-long", {"endpoints": [endpoint("udp", ports["udp_long"], [([b"ping"], [b"ping"])])]}),
        ("empty-chunk", {"endpoints": [endpoint("tcp", echo, [([b"hi"], [b"", b"hi"])])]}),
        ("no-endpoints", {"endpoints": []}),
        ("no-exchanges", {"endpoints": [endpoint("tcp", echo, [])]}),
        ("lf-wrapped", {"endpoints": [{"protocol": "tcp", "port": echo, "timeout": 5000, "exchange": [
            {"request": [wrapped[:8] + "\n" + wrapped[8:]], "response": [wrapped]}]}]}),
        ("port-65543", {"endpoints": [endpoint("tcp", 65536 + 7, [([b"seven"], [b"seven"])])]}),
        ("closed-port", {"endpoints": [endpoint("tcp", ports["tcp_none"], [([b"x"], [b"x"])])]}),
        ("dup", {"endpoints": [endpoint("tcp", echo, [([b"first"], [b"first"])])]}),
        # A second "dup" whose test would fail to parse: the first one wins, this one is not read.
        ("dup", {"endpoints": 5}),
    ]


class Service:
    def __init__(self, state, ports):
        self.pb = load_messages(state)
        self.configs = make_configs(ports)
        self.bad_chunks = {"badbase64-silent": (ports["tcp_silent"], "!!!!"),
                           "badbase64-mismatch": (ports["tcp_other"], "aGVsbG8")}
        self.lock = threading.Lock()
        self.seen = {}

    def response(self, pairs):
        message = self.pb.DownloadContextResponse()
        for config_id, test in pairs:
            config = message.config.add()
            config.config_id = config_id
            config.content = (test if isinstance(test, str) else json.dumps({config_id: test})).encode("utf-8")
            config.ttl = 3600
        return message.SerializeToString()

    def answer(self, context):
        """(status, body) for a context, or a scenario word for the handler."""
        if context == "network-diagnostics":
            return 200, self.response(self.configs)
        if context.startswith("growing-"):
            with self.lock:
                self.seen[context] = self.seen.get(context, 0) + 1
                first = self.seen[context] == 1
            no_exchange = {"endpoints": []}
            return 200, self.response([("a", no_exchange)] + ([] if first else [("late", no_exchange)]))
        if context == "status500":
            return 500, b"failed"
        if context == "garbage":
            return 200, b"\xff\xff\xff\xff this is no response message"
        if context == "plaintext":
            return 200, self.response([("t", "plain text, no JSON")])
        if context == "array":
            return 200, self.response([("t", "[1, 2]")])
        if context == "uppertcp":
            return 200, self.response([("t", {"endpoints": [endpoint("TCP", 1, [])]})])
        if context == "portword":
            return 200, self.response([("t", {"endpoints": [{"protocol": "tcp", "port": "x", "timeout": 1,
                                                              "exchange": []}]})])
        if context in self.bad_chunks:
            port, expected = self.bad_chunks[context]
            return 200, self.response([("t", {"endpoints": [{"protocol": "tcp", "port": port, "timeout": 300,
                                                              "exchange": [{"request": [b64(b"hello")],
                                                                            "response": [expected]}]}]})])
        if context in ("hold", "reset"):
            return context, None
        return 200, self.response([])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None

    def log_message(self, fmt, *args):
        pass  # every download is recorded once, with what it carried

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record = {"host": self.connection.getsockname()[0], "path": self.path,
                  "headers_ok": self.headers.get("Vexa-Version") == "0" and
                  self.headers.get("Vexa-Header-Content-Type") == "application/json"}
        request = self.service.pb.DownloadContextRequest()
        try:
            request.ParseFromString(body)
            record["context"] = request.context
            record["exact_body"] = request.SerializeToString() == body
        except Exception:
            record["context"] = None
        if self.path != "/v1/context" or not record["headers_ok"] or record["context"] is None:
            record["outcome"] = "refused"
            EVENTS.record(record)
            self.reply(400, b"bad request")
            return
        answer = ("hold", None) if record["host"] != "127.0.0.1" else self.service.answer(request.context)
        if answer[0] == "hold":
            record["outcome"] = self.hold()
            EVENTS.record(record)
            EVENTS.happened("hold-ended")
            return
        if answer[0] == "reset":
            record["outcome"] = "reset"
            EVENTS.record(record)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.close_connection = True
            self.connection.close()
            return
        record["outcome"] = "answered %d" % answer[0]
        EVENTS.record(record)
        self.reply(*answer)

    def hold(self):
        """Trickles an answer that never ends, fast enough for any low-speed limit of the client,
        until the client leaves ("aborted") or HOLD_SECONDS pass ("answered", cut short)."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        self.wfile.flush()
        EVENTS.happened("held")
        deadline = time.monotonic() + HOLD_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.25)
            try:
                if readable and not self.connection.recv(1):
                    return "aborted"
                self.connection.sendall(b"\x00" * 16)
            except (OSError, ssl.SSLError):
                return "aborted"
        self.close_connection = True
        return "answered"


class Control(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/log":
            with EVENTS.condition:
                status, body = 200, json.dumps(EVENTS.downloads).encode("utf-8")
        elif url.path == "/count":
            status, body = 200, str(EVENTS.count(query.get("event", ""))).encode("ascii")
        elif url.path == "/await":
            happened = EVENTS.wait(query.get("event", ""), int(query.get("count", "1")))
            status, body = (200, b"happened") if happened else (504, b"not yet")
        else:
            status, body = 404, b"not found"
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Quiet:
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # resets and clients that leave are part of the scenarios


class HttpServer(Quiet, http.server.ThreadingHTTPServer):
    pass


class TcpServer(Quiet, socketserver.ThreadingTCPServer):
    pass


class TcpEcho(socketserver.BaseRequestHandler):
    def handle(self):
        while data := self.request.recv(65536):
            self.request.sendall(data)


class TcpOther(socketserver.BaseRequestHandler):
    def handle(self):
        while data := self.request.recv(65536):
            self.request.sendall(bytes(b ^ 0xFF for b in data))


class TcpCloser(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.recv(65536)


class TcpSilent(socketserver.BaseRequestHandler):
    def handle(self):
        if self.request.recv(65536):
            EVENTS.happened("silent")
        while self.request.recv(65536):
            pass


class TcpSplit(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while data := self.request.recv(65536):
            for i in range(len(data)):
                self.request.sendall(data[i:i + 1])
                time.sleep(0.02)  # one segment a byte


def udp_server(reply):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))

    def serve():
        while True:
            data, peer = sock.recvfrom(65536)
            sock.sendto(reply(data), peer)

    threading.Thread(target=serve, daemon=True).start()
    return sock.getsockname()[1]


def closed_port():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    state = tempfile.mkdtemp(prefix="packet-responder-")
    # Both hosts serve the service, so the certificate names both.
    pem, key, _ = make_certificates(state, ("127.0.0.1", "127.0.0.2"))
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(pem, key)

    tcp = {name: serve(TcpServer(("127.0.0.1", 0), handler)) for name, handler in
           (("tcp_echo", TcpEcho), ("tcp_other", TcpOther), ("tcp_closer", TcpCloser),
            ("tcp_silent", TcpSilent), ("tcp_split", TcpSplit))}
    servers = list(tcp.values()) + [serve(TcpServer(("127.0.0.1", 7), TcpEcho))]
    ports = {name: server.server_address[1] for name, server in tcp.items()}
    ports.update(udp_echo=udp_server(lambda data: data), udp_long=udp_server(lambda data: data + b"EXTRA"),
                 tcp_none=closed_port())

    Handler.service = Service(state, ports)
    for host in ("127.0.0.1", "127.0.0.2"):
        secure = HttpServer((host, SERVICE_PORT), Handler)
        secure.socket = tls.wrap_socket(secure.socket, server_side=True)
        servers.append(serve(secure))
    control = serve(HttpServer(("127.0.0.1", 0), Control))
    servers.append(control)

    ca = "Z:" + os.path.join(state, "ca.der").replace("/", "\\")
    environment = dict(os.environ, CASELOOM_PACKET_RESPONDER_STANDIN="control=%d;ca=%s" % (control.server_address[1], ca),
                       CASELOOM_PACKET_RESPONDER_HOST="127.0.0.1")
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
        environment.pop(name, None)
    try:
        return subprocess.run(sys.argv[1:], env=environment).returncode
    finally:
        for server in servers:
            server.shutdown()
        subprocess.run(["rm", "-rf", state])


if __name__ == "__main__":
    sys.exit(main())
