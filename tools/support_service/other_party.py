"""The other party the tool must never reach while it relaxes its certificate checks for the
loopback service: a server on 127.0.0.2 (another address than the service's) that presents a
forged certificate (self-signed, from no CA the prefix trusts) and plays the service, reached
either directly (the target of a redirect) or as an HTTP proxy that answers CONNECT and then
terminates the TLS session itself. It asks for the package like the real service and records
everything that arrives, one JSON line each in other-party.log of the state folder:
  {"kind": "connection"}           a TCP connection, proxied or direct
  {"kind": "connect", "line": ..}  a proxy request line (CONNECT or a plain HTTP request)
  {"kind": "request", "line": .., "length": N}  a request inside TLS, with its body's length
Plain HTTP requests to the proxy (WinINet's GETs, which take the system's proxy) are recorded
and answered 502.

  ports = other_party.start(state)   # {"proxy_port": P, "forged_port": P}
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import threading
import urllib.parse

ADDRESS = "127.0.0.2"


def _forged_certificate(state):
    key, pem = os.path.join(state, "forged.key"), os.path.join(state, "forged.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem, "-days",
                    "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    return context


class _Recorder:
    def __init__(self, state):
        self.path = os.path.join(state, "other-party.log")
        self.lock = threading.Lock()

    def __call__(self, **record):
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


class _Playing(http.server.BaseHTTPRequestHandler):
    """The service as the other party plays it, inside its own TLS session."""
    protocol_version = "HTTP/1.1"
    record = None

    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        self.record(kind="request", line=self.requestline, length=len(body))
        # An envelope answer asking for the package (resolution 2, data id 0aff).
        # Through a proxy the request line names the whole address.
        ticket = urllib.parse.urlsplit(self.path).path == "/V1/MD"
        answer = b"\x12\x06\x08\x02\x12\x02\x0a\xff" if ticket else b"stored"
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def _play_over_tls(connection, context, record):
    try:
        secure = context.wrap_socket(connection, server_side=True)
    except (OSError, ssl.SSLError):
        return
    handler = type("Playing", (_Playing,), {"record": staticmethod(record)})
    try:
        handler(secure, ("other", 0), None)
    except (OSError, ssl.SSLError, ValueError):
        pass


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def start(state):
    context = _forged_certificate(state)
    record = _Recorder(state)

    class Direct(socketserver.BaseRequestHandler):
        def handle(self):
            record(kind="connection", via="direct")
            _play_over_tls(self.request, context, record)

    class Proxy(socketserver.StreamRequestHandler):
        def handle(self):
            record(kind="connection", via="proxy")
            line = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
            record(kind="connect", line=line)
            while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
                pass
            if not line.startswith("CONNECT "):
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            _play_over_tls(self.request, context, record)

    servers = {"proxy_port": _Server((ADDRESS, 0), Proxy), "forged_port": _Server((ADDRESS, 0), Direct)}
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return {name: server.server_address[1] for name, server in servers.items()}


def records(state):
    path = os.path.join(state, "other-party.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]
