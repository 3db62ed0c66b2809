#!/usr/bin/env python3
"""Loopback stand-in services for the HTTP back-end tests.

Starts, on free ports of 127.0.0.1 (and 127.0.0.2 for a host-name mismatch):
  http        plain HTTP/1.1 with keep-alive
  http6       the same on [::1]
  https       TLS with a server certificate for IP 127.0.0.1 from a fresh test CA
  https_own   the same on a port of its own (for a client that verifies: WinHTTP pools
              connections per host and port)
  https_alt   the same certificate on 127.0.0.2 (the name does not match)
  http_alt    plain HTTP/1.1 on 127.0.0.2 (another host for the same client)
  proxy       an HTTP proxy taking absolute-form and origin-form request lines; it answers
              CONNECT itself and then ends the TLS session with the forged certificate
  socks       a SOCKS4 proxy
  forged      TLS with a self-signed certificate for IP 127.0.0.1 that no root trusts
then runs the given command with CASELOOM_HTTP_STANDIN describing them
("http=P;https=P;...;ca=Z:\\...\\ca.pem"), and exits with its exit code.

Paths answered by the HTTP servers (any method):
  (a "Range: bytes=N-" request gets the rest of a full answer from byte N, as 206)
  /echo[?key=K]      the request as text lines: method, target, client-port, body-length,
                     body-sha256 and one "header: Name: value" line per header; with key=K the
                     text is also kept for /recorded?key=K
  /recorded?key=K    a kept echo text (404 when none)
  /stats             "proxied=N socks=N"
  /forged?after=N    once N forged TLS sessions (the forged server's and the proxy's) have ended,
                     or after 10 s: "ended: N", "handshakes: N" (completed), "bytes: N" (received
                     after a handshake), one a line
  /auth              401 with a Basic challenge unless the credentials are u:p, then an echo
  /status/N          status N with a body naming it
  /lastmod           Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT
  /cookies           two Set-Cookie headers
  /redirect/N        302 to /redirect/N-1; /redirect/0 answers "arrived"
  /loop              302 to itself
  /bytes?n=N         N pattern bytes, X-Body-Sha256 names their digest
  /sha1?n=N          the SHA-1 of /bytes?n=N as 40 lower-case digits
  /slow?ms=N         answers after N ms
  /stall?ms=N[&key=K]  announces 1,000,000 bytes, sends 10, then waits N ms and closes; with
                     key=K the arrival is told to /arrived?key=K
  /arrived?key=K     waits (10 s at most) until a /stall request with key K has sent its first
                     bytes: 200 then, else 404
  /trailer           a chunked body "hello" with the trailer "X-Check: abc" after it; the head
                     has status 200 "Fine" and "X-Head: yes"
  /hugelength[?lower=1]  announces 2 GiB ("content-length" in lower case when asked), sends
                     nothing and waits 10 s
  /trickle?ms=N      announces 1,000,000 bytes and sends one byte every N ms
  /tricklehead?ms=N  the status line and headers one byte every N ms
  /endless           a chunked body that never ends
                     (these three end after 30 s, or limit=S seconds, and close: see
                     hostile_answers.py)
  /bighead?n=N[&line=L]  "hello" after a status line and headers of N bytes in all, in lines
                     of at most L bytes (one line without)
Usage: standin.py COMMAND [ARGS...]
"""
import hashlib
import http.server
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import hostile_answers

RECORDS = {}
ARRIVALS = {}
COUNTERS = {"proxied": 0, "socks": 0}
LOCK = threading.Lock()
FORGED = {"ended": 0, "handshakes": 0, "bytes": 0}
FORGED_CHANGED = threading.Condition(LOCK)


def arrival(key):
    with LOCK:
        return ARRIVALS.setdefault(key, threading.Event())


def count(name):
    with LOCK:
        COUNTERS[name] += 1


def pattern(n):
    block = bytes((i * 7 + 3) % 251 for i in range(65536))
    whole, rest = divmod(n, len(block))
    return block * whole + block[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        digest = hashlib.sha256()
        length = 0
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                data = self.rfile.read(size)
                digest.update(data)
                length += len(data)
                self.rfile.readline()
        else:
            left = int(self.headers.get("Content-Length", "0") or "0")
            while left > 0:
                data = self.rfile.read(min(left, 1 << 20))
                if not data:
                    break
                digest.update(data)
                length += len(data)
                left -= len(data)
        return length, digest.hexdigest()

    def reply(self, status, body=b"", headers=(), reason=None):
        # "Range: bytes=N-" on a full answer: the rest from byte N.
        wanted = self.headers.get("Range", "")
        if status == 200 and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[len("bytes="):-1])
            headers = list(headers) + [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))]
            status, body = 206, body[start:]
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length, digest = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/echo":
            lines = ["method: " + self.command, "target: " + self.path,
                     "client-port: %d" % self.client_address[1],
                     "body-length: %d" % length, "body-sha256: " + digest]
            lines += ["header: %s: %s" % (k, v) for k, v in self.headers.items()]
            text = "\n".join(lines) + "\n"
            if "key" in query:
                with LOCK:
                    RECORDS[query["key"][0]] = text
            self.reply(200, text.encode())
        elif path == "/auth":
            if self.headers.get("Authorization", "") != "Basic dTpw":
                self.reply(401, b"who are you", [("WWW-Authenticate", 'Basic realm="standin"')])
            else:
                self.reply(200, b"welcome")
        elif path == "/recorded":
            with LOCK:
                text = RECORDS.get(query.get("key", [""])[0])
            self.reply(404, b"none") if text is None else self.reply(200, text.encode())
        elif path == "/arrived":
            arrived = arrival(query.get("key", [""])[0]).wait(10)
            self.reply(200, b"arrived") if arrived else self.reply(404, b"not yet")
        elif path == "/forged":
            wanted = int(query.get("after", ["0"])[0])
            with FORGED_CHANGED:
                FORGED_CHANGED.wait_for(lambda: FORGED["ended"] >= wanted, 10)
                text = "".join("%s: %d\n" % item for item in FORGED.items())
            self.reply(200, text.encode())
        elif path == "/stats":
            with LOCK:
                text = "proxied=%d socks=%d" % (COUNTERS["proxied"], COUNTERS["socks"])
            self.reply(200, text.encode())
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, b"status body %d" % code)
        elif path == "/lastmod":
            self.reply(200, b"lastmod", [("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT")])
        elif path == "/cookies":
            self.reply(200, b"cookies", [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2")])
        elif path.startswith("/redirect/"):
            n = int(path[len("/redirect/"):])
            if n == 0:
                self.reply(200, b"arrived", [("X-Final", "yes")])
            else:
                self.reply(302, b"moved", [("Location", "/redirect/%d" % (n - 1)), ("X-Hop", str(n))])
        elif path == "/loop":
            self.reply(302, b"again", [("Location", "/loop")])
        elif path == "/bytes":
            body = pattern(int(query["n"][0]))
            self.reply(200, body, [("X-Body-Sha256", hashlib.sha256(body).hexdigest())])
        elif path == "/sha1":
            self.reply(200, hashlib.sha1(pattern(int(query["n"][0]))).hexdigest().encode())
        elif path == "/slow":
            time.sleep(int(query["ms"][0]) / 1000)
            self.reply(200, b"slow")
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            if "key" in query:
                arrival(query["key"][0]).set()
            time.sleep(int(query["ms"][0]) / 1000)
            self.close_connection = True
        elif path == "/trailer":
            self.send_response(200, "Fine")
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Trailer", "X-Check")
            self.send_header("X-Head", "yes")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"5\r\nhello\r\n0\r\nX-Check: abc\r\n\r\n")
        elif path == "/hugelength":
            self.send_response(200)
            self.send_header("content-length" if query.get("lower") == ["1"] else "Content-Length", "2147483648")
            self.end_headers()
            self.wfile.flush()
            time.sleep(10)
            self.close_connection = True
        elif path == "/bighead":
            line = int(query["line"][0]) if "line" in query else None
            hostile_answers.big_head(self, b"hello", int(query["n"][0]), line)
        elif path in ("/trickle", "/tricklehead", "/endless"):
            limit = float(query.get("limit", ["30"])[0])
            interval = int(query.get("ms", ["1000"])[0]) / 1000
            if path == "/trickle":
                hostile_answers.trickle_body(self, b"t" * 1000000, interval, limit)
            elif path == "/tricklehead":
                hostile_answers.trickle_head(self, b"trickled head", interval, limit)
            else:
                hostile_answers.endless_body(self, limit=limit)
        else:
            self.reply(404, b"unknown path")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any


def quiet_about_disconnects(server, request, client_address):
    """Clients that close early (time-outs, cancellations, refused certificates) are expected."""
    if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
        socketserver.BaseServer.handle_error(server, request, client_address)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    handle_error = quiet_about_disconnects


class Server6(Server):
    address_family = socket.AF_INET6


def tls_server(address, context):
    server = Server(address, Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return None, b""
        data += piece
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n"), rest


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def forged_session(connection, context):
    """Plays the server over TLS with the forged certificate: counts a completed handshake and
    every byte that comes after it, and answers a request with 200 "forged"."""
    received = 0
    try:
        secure = context.wrap_socket(connection, server_side=True)
        with FORGED_CHANGED:
            FORGED["handshakes"] += 1
        data = b""
        while b"\r\n\r\n" not in data:
            piece = secure.recv(65536)
            if not piece:
                break
            received += len(piece)
            data += piece
        if b"\r\n\r\n" in data:
            secure.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nforged")
    except (OSError, ssl.SSLError):
        pass
    finally:
        with FORGED_CHANGED:
            FORGED["bytes"] += received
            FORGED["ended"] += 1
            FORGED_CHANGED.notify_all()


class ForgedHandler(socketserver.BaseRequestHandler):
    context = None

    def handle(self):
        forged_session(self.request, self.context)


class ProxyHandler(socketserver.BaseRequestHandler):
    """One request per connection: the head is rewritten to origin form with the proxy's view
    in X-Via-Proxy, the body follows as it comes, the origin's answer goes back. A CONNECT is
    answered by the proxy itself, which then plays the server with the forged certificate."""
    forged_context = None

    def handle(self):
        lines, rest = read_head(self.request)
        if not lines:
            return
        method, target, version = lines[0].split(" ", 2)
        if method == "CONNECT":
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            forged_session(self.request, self.forged_context)
            return
        headers = [line.split(":", 1) for line in lines[1:]]
        host = next((v.strip() for k, v in headers if k.lower() == "host"), "")
        credentials = next((v.strip() for k, v in headers if k.lower() == "proxy-authorization"), "")
        if target.startswith("http://"):
            parts = urllib.parse.urlsplit(target)
            host, target = parts.netloc, (parts.path or "/") + ("?" + parts.query if parts.query else "")
        if "need-proxy-auth" in target and not credentials:
            self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Proxy-Authenticate: Basic realm=\"standin\"\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")
            return
        count("proxied")
        name, _, port = host.rpartition(":")
        kept = [(k, v) for k, v in headers if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")]
        head = "%s %s %s\r\n" % (method, target, version)
        head += "".join("%s:%s\r\n" % (k, v) for k, v in kept)
        head += "X-Via-Proxy: %s\r\nConnection: close\r\n\r\n" % (credentials or "yes")
        with socket.create_connection((name, int(port))) as origin:
            origin.sendall(head.encode("latin-1") + rest)
            upload = threading.Thread(target=relay, args=(self.request, origin), daemon=True)
            upload.start()
            # The client must not send a second request on this connection: say it closes.
            answer, rest = read_head(origin)
            if answer:
                kept = [line for line in answer[1:] if line.split(":", 1)[0].strip().lower() != "connection"]
                head = "\r\n".join([answer[0]] + kept + ["Connection: close", "", ""])
                self.request.sendall(head.encode("latin-1") + rest)
                relay(origin, self.request)


class SocksHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while len(head) < 9 or not head[8:].endswith(b"\0"):
            piece = self.request.recv(1)
            if not piece:
                return
            head += piece
        if head[0] != 4 or head[1] != 1:
            self.request.sendall(b"\0\x5b" + b"\0" * 6)
            return
        port = int.from_bytes(head[2:4], "big")
        address = socket.inet_ntoa(head[4:8])
        count("socks")
        with socket.create_connection((address, port)) as origin:
            self.request.sendall(b"\0\x5a" + head[2:8])
            upload = threading.Thread(target=relay, args=(self.request, origin), daemon=True)
            upload.start()
            relay(origin, self.request)


class TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    handle_error = quiet_about_disconnects


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    # A name of its own: the prefix may trust other stand-ins' CAs at the same time, and a chain is
    # built through the issuer's name.
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{folder}/ca.key",
            "-out", f"{folder}/ca.pem", "-days", "30", "-subj", "/CN=Caseloom ca test " + os.urandom(6).hex(),
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{folder}/server.key",
            "-out", f"{folder}/server.csr", "-subj", "/CN=127.0.0.1")
    with open(f"{folder}/server.ext", "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", f"{folder}/server.csr", "-CA", f"{folder}/ca.pem", "-CAkey", f"{folder}/ca.key",
            "-CAcreateserial", "-out", f"{folder}/server.pem", "-days", "30", "-extfile", f"{folder}/server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{folder}/forged.key",
            "-out", f"{folder}/forged.pem", "-days", "30", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "extendedKeyUsage=serverAuth")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = tempfile.mkdtemp(prefix="http-standin-")
    make_certificates(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{folder}/server.pem", f"{folder}/server.key")
    forged = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    forged.load_cert_chain(f"{folder}/forged.pem", f"{folder}/forged.key")
    ForgedHandler.context = ProxyHandler.forged_context = forged

    servers = {
        "http": Server(("127.0.0.1", 0), Handler),
        "http6": Server6(("::1", 0), Handler),
        "https": tls_server(("127.0.0.1", 0), context),
        "https_own": tls_server(("127.0.0.1", 0), context),
        "proxy": TcpServer(("127.0.0.1", 0), ProxyHandler),
        "socks": TcpServer(("127.0.0.1", 0), SocksHandler),
        "forged": TcpServer(("127.0.0.1", 0), ForgedHandler),
    }
    servers["https_alt"] = tls_server(("127.0.0.2", servers["https"].server_address[1]), context)
    servers["http_alt"] = Server(("127.0.0.2", 0), Handler)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    description = ";".join("%s=%d" % (name, server.server_address[1]) for name, server in servers.items())
    description += ";ca=%s" % windows_path(f"{folder}/ca.pem")
    environment = dict(os.environ, CASELOOM_HTTP_STANDIN=description)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"):
        environment.pop(name, None)
    try:
        return subprocess.run(sys.argv[1:], env=environment).returncode
    finally:
        for server in servers.values():
            server.shutdown()
        subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    sys.exit(main())
