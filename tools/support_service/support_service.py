#!/usr/bin/python3
"""Stand-in for the maker's support service, on loopback only.

HTTPS (a test CA and server certificate made with openssl at start-up):
  POST /V1/MD        an envelope request carrying a ticket; the ticket is decoded with the same
                     .proto files the program is built from, recorded in tickets/NNNN.json, and
                     answered with plain-data resolution 2 (upload wanted) and a data id.
  POST /V1/PD/<hex>  the package; stored as packages/<hex>.zip.
Plain HTTP:
  GET /collect?...   an analytics event; the raw request line goes to analytics.log.
  GET /version.xml   the version list (version/<name>.xml serves the named variants below).
  GET /raw           the external-address service: "203.0.113.7" as plain text.

Scenarios are chosen by the ticket's e-mail address: "scenario-<name>@..." (see Handler.ticket;
"cutclose" and "cutreset" send a 200's status line and headers, then close or reset instead of
the body, "cutchunked" a chunked answer without its closing chunk; "hold" answers only once a
test has released it, see Handler.reply_when_released, and then takes the package; "hold500"
answers so with a 500; "trickle" announces a body of 1,000,000 bytes and sends one byte a second,
"tricklehead" sends the status line and headers so, "endless" a chunked body without end, see
tools/http_standin/hostile_answers.py) and "upload-<name>" for the upload ("trickle" takes the
package slowly, in small pieces with pauses, and makes held-body once the first piece has come;
a body the client breaks off is logged and never stored; "trickleanswer" stores the package and
answers as the ticket's "trickle"; "slowlink" takes the package at 24 KiB/s, as a weak uplink,
so that its last bytes arrive long after the client's last write; "holdbody" takes the package at
32 KiB/s, well above what the client needs to go on, and makes held-body once the first piece has
come, until the test releases it with the file release-body, then takes the rest at once).
"bighead" answers after a header line of 2 MiB, "bigheadlines" after 100,000 bytes of headers in
lines of 1000 bytes.
"redirect<status>" answers a ticket or a package with that status (301, 302, 303, 307, 308) and
a Location at the other party (other_party.py: 127.0.0.2, a forged certificate, records what
reaches it in other-party.log; it also serves as a hostile HTTP proxy, proxy_port). The port
slow_handshake_port relays to the HTTPS port and passes the server's bytes one a second: the TLS
handshake trickles. An analytics event of the upload under /hold/collect is held
so too. GET /hostile/trickle, /hostile/tricklehead and /hostile/endless answer so over plain HTTP,
/hostile/closed and /hostile/reset end the connection with no answer (a clean close, a reset),
and a plain HTTP port of its own (hostile_port) answers every GET as "trickle" (an
external-address service that never answers whole). GET /redirect/N answers 302 to
/redirect/N-1, and /redirect/0 as /raw does; /redirect-ftp answers 302 to an ftp address,
/redirect-nowhere 302 without a Location; /redirect-to-http and /redirect-to-https answer 302 to
/raw on the plain and on the HTTPS port. A plain HTTP port of its own (portal_port) is a
captive portal: it answers every GET with a 302 to the same address and counts the requests by
their target (portal.log; GET /portal/count?prefix=P[&at_least=N[&wait=S]] on the plain port tells
how many began with P, once there are N of them or after S seconds, 10 by default). A target under /held/ is held unanswered until
GET /portal/release?prefix=P releases every one that begins with P (then and later). Every request
is logged to requests.log.

  support_service.py --state DIR [--https-port P] [--http-port P] [--slow-seconds S]
prints one JSON line {"https_port": .., "http_port": .., "hostile_port": .., "portal_port": ..,
"slow_handshake_port": .., "proxy_port": .., "forged_port": .., "ca": ..} once it listens.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO_ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(PROTO_ROOT, "tools", "http_standin"))
sys.path.insert(0, os.path.join(PROTO_ROOT, "scripts"))
import hostile_answers  # noqa: E402
import other_party  # noqa: E402
import setup_bounds  # noqa: E402
import trickle_relay  # noqa: E402

VERSION_LISTS = {
    "current": "<Products>\n<Product name=\"VelmoraConsumer\"><Version><Major>23</Major><Minor>10</Minor>"
               "<Build>6086</Build></Version></Product>\n</Products>\n",
    "newer": "<Products>\n<Product name=\"OstrelConsumer\"><Version><Major>99</Major><Minor>0</Minor><Build>0</Build>"
             "</Version></Product>\n<Product name=\"VelmoraConsumer\"><Version><Major>23</Major><Minor>11</Minor>"
             "<Build>1</Build></Version></Product>\n</Products>\n",
    "older": "<Products><Product NAME=\"VelmoraConsumer\"><version><major>21</major><minor>5</minor><build>2400</build>"
             "</version></Product></Products>",
    "nobuild": "<Products><Product name=\"VelmoraConsumer\"><Version><Major>99</Major><Minor>0</Minor></Version>"
               "</Product></Products>",
    "lettercase": "<Products><Product name=\"velmoraconsumer\"><Version><Major>99</Major><Minor>0</Minor>"
                  "<Build>0</Build></Version></Product></Products>",
}


def load_messages(state):
    out = os.path.join(state, "py")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["protoc", "--proto_path=" + PROTO_ROOT, "--python_out=" + out,
                    os.path.join(PROTO_ROOT, "framework/gpb/flowret_envelope.proto"),
                    os.path.join(PROTO_ROOT, "framework/gpb/hopsack.proto")], check=True)
    sys.path.insert(0, out)
    from framework.gpb import flowret_envelope_pb2, hopsack_pb2
    return flowret_envelope_pb2, hopsack_pb2


def make_certificates(state, addresses=("127.0.0.1",)):
    ca_key, ca_pem = os.path.join(state, "ca.key"), os.path.join(state, "ca.pem")
    key, csr, pem = (os.path.join(state, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(state, "server.ext")
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    # A name of its own: a prefix may trust the CAs of other runs too, and a chain is built
    # through the issuer's name.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
                    "-days", "2", "-subj", "/CN=Caseloom Test CA " + os.urandom(6).hex()], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    with open(ext, "w") as f:
        # Each address also as a DNS name: Wine's WinINet matches the host of an https address
        # only against DNS names.
        names = ",".join("IP:%s,DNS:%s" % (address, address) for address in addresses)
        f.write("subjectAltName=%s,DNS:localhost\nextendedKeyUsage=serverAuth\n" % names)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", pem, "-days", "2", "-extfile", ext], **quiet)
    subprocess.run(["openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", os.path.join(state, "ca.der")],
                   **quiet)
    return pem, key, ca_pem


class Service:
    def __init__(self, state, slow_seconds):
        self.state = state
        self.forged_port = None  # the other party's, where redirects point
        self.scheme_ports = {}   # "http" and "https": where the cross-scheme redirects point
        self.slow_seconds = slow_seconds
        self.lock = threading.Lock()
        self.tickets = 0
        self.seen = {}           # e-mail -> number of tickets, for "fail once" scenarios
        self.uploads = {}        # data id hex -> upload scenario
        self.portal = Portal(state)
        self.fr, self.hopsack = load_messages(state)
        os.makedirs(os.path.join(state, "tickets"), exist_ok=True)
        os.makedirs(os.path.join(state, "packages"), exist_ok=True)

    def mark_held(self, name):
        """Tells a test that a request is held: the file held-NAME."""
        open(os.path.join(self.state, "held-" + name), "w").close()


    def log(self, name, record):
        with self.lock, open(os.path.join(self.state, name), "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")

    def record_ticket(self, body):
        request = self.fr.FrRequest()
        request.ParseFromString(body)
        ticket = self.hopsack.Hopsack()
        ticket.ParseFromString(request.payload)
        with self.lock:
            self.tickets += 1
            number = self.tickets
        raw = os.path.join(self.state, "tickets", "%04d.bin" % number)
        with open(raw, "wb") as f:
            f.write(body)
        # Keys and values as raw bytes too, so a check can see invalid UTF-8 for what it is.
        pairs = [[item.key, item.value] for item in ticket.items]
        # "time": when the ticket had come whole, so when the client began to wait for its answer.
        record = {"number": number, "time": time.time(), "action": ticket.action, "pairs": pairs,
                  "envelope_fields": [f.name for f, _ in request.ListFields()], "raw": raw}
        with open(os.path.join(self.state, "tickets", "%04d.json" % number), "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        return number, dict(pairs).get("email", "")

    def answer(self, resolution, data_id=None):
        response = self.fr.FrResponse()
        if resolution is not None:
            response.plain_data.resolution = resolution
        if data_id is not None:
            response.plain_data.data_id = data_id
        return response.SerializeToString()


class Portal:
    """The captive portal's record: the targets it was asked for, in order, and the releases of
    the held ones."""

    def __init__(self, state):
        self.log = os.path.join(state, "portal.log")
        self.changed = threading.Condition()
        self.targets = []
        self.released = []

    def asked(self, target):
        with self.changed:
            self.targets.append(target)
            with open(self.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"time": time.time(), "target": target}) + "\n")
            self.changed.notify_all()

    def count(self, prefix, at_least=0, wait=10):
        with self.changed:
            self.changed.wait_for(lambda: self.count_now(prefix) >= at_least, timeout=wait)
            return self.count_now(prefix)

    def count_now(self, prefix):
        return len([target for target in self.targets if target.startswith(prefix)])

    def release(self, prefix):
        with self.changed:
            self.released.append(prefix)
            self.changed.notify_all()

    def hold(self, target):
        """Until a release names the target's beginning; one never released ends after a hang
        detector's time."""
        with self.changed:
            self.changed.wait_for(lambda: any(target.startswith(prefix) for prefix in self.released),
                                  timeout=setup_bounds.hang_bound(60))


# How long a trickled answer, or a connection through the trickling relay, lasts at most. The
# client gives up first, at its connection's or answer's limit (scaled by the machine's pace in
# the tests) and, after an upload, the time it allows for the body still on its way (at most
# 8 MiB at 16 KiB/s): this ends only a client that never does. A fixed limit ended them first on
# a busy machine, and the client saw a closed connection instead of its own time-out.
TRICKLE_SECONDS = setup_bounds.hang_bound(60) + (8 << 20) // (16 << 10)

# Answers that never come whole in time, each given the answer it stands for: "trickle" in
# place of it announces 1,000,000 bytes, of which one comes each second.
HOSTILE = {
    "trickle": lambda handler, answer: hostile_answers.trickle_body(handler, b"\0" * 1000000,
                                                                    limit=TRICKLE_SECONDS),
    "tricklehead": lambda handler, answer: hostile_answers.trickle_head(handler, answer, limit=TRICKLE_SECONDS),
    "endless": lambda handler, answer: hostile_answers.endless_body(handler),
    # The answer after 2 MiB of status line and headers in one line, or 100,000 bytes of them in
    # lines of 1000 bytes.
    "bighead": lambda handler, answer: hostile_answers.big_head(handler, answer, 2 << 20),
    "bigheadlines": lambda handler, answer: hostile_answers.big_head(handler, answer, 100000, 1000),
    # The connection ends where the answer should be: a clean close, or a reset.
    "closed": lambda handler, answer: handler.close_unanswered(),
    "reset": lambda handler, answer: handler.reset(),
}

# How fast the "slowlink" upload takes the package: a weak uplink's 24 KiB/s.
SLOW_LINK_RATE = 24 * 1024


def scenario_of(email, prefix):
    """The scenario an address names: what follows the prefix, up to a further "-" (which
    tells apart addresses of one scenario)."""
    local = email.split("@", 1)[0]
    return local[len(prefix):].split("-", 1)[0] if local.startswith(prefix) else ""


# Redirects a plain GET must not follow: to another scheme than http and https, and without a
# Location.
REDIRECTS_ELSEWHERE = {"/redirect-ftp": "ftp://127.0.0.1/raw", "/redirect-nowhere": None}

# What the external-address service tells the tool (a documentation address, RFC 5737).
EXTERNAL_ADDRESS = "203.0.113.7"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None

    def log_message(self, fmt, *args):
        pass  # every request is logged once, by its handler, with what it carried

    def reply(self, status, body=b"", content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def reply_when_released(self, name, status, body=b"", content_type="application/octet-stream"):
        """Tells a test that the request is held (the file held-NAME) and answers it once the test
        releases it (the file release-NAME). Meanwhile the answer's head grows by a byte a second,
        each of which renews the client's wait for the next: the request lasts as long as the test
        holds it, or until the client's own bound for a whole answer, never until a client's wait
        for a single byte runs out. A hold the test never ends ends after a hang detector's time."""
        self.service.mark_held(name)
        release = os.path.join(self.service.state, "release-" + name)
        deadline = time.monotonic() + setup_bounds.hang_bound(60)
        self.close_connection = True
        try:
            self.wfile.write(("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nX-Held: "
                              % (status, self.responses[status][0], content_type, len(body))).encode("latin-1"))
            while not os.path.exists(release) and time.monotonic() < deadline:
                self.wfile.write(b"x")
                self.wfile.flush()
                next_byte = time.monotonic() + 1
                while not os.path.exists(release) and time.monotonic() < next_byte:
                    time.sleep(0.02)
            self.wfile.write(b"\r\n\r\n" + body)
        except hostile_answers.GONE:
            pass

    def close_unanswered(self):
        # A clean close with no status line: the client sees the connection end, nothing else.
        self.close_connection = True

    def reset(self):
        # An abortive close: the client sees the connection reset, not an answer.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass

    def cut_after_headers(self, body, reset):
        """A 200 whose status line and headers announce body, then a close or a reset instead of
        the body."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.close_connection = True
        if reset:
            # The headers must reach the client before the reset, or it never sees an answer.
            time.sleep(0.3)
            self.reset()

    def read_body(self, piece=65536, pause=0.0, first_piece=lambda: None, slow_while=lambda: True):
        """The whole body, or None when the client stopped before its Content-Length; read in
        pieces of at most `piece` bytes with `pause` seconds after each while `slow_while()`
        holds (then at once), `first_piece` called once the first has come."""
        length = int(self.headers.get("Content-Length", "0"))
        chunks, left = [], length
        while left > 0:
            slow = slow_while()
            try:
                chunk = self.rfile.read(min(left, piece if slow else 65536))
            except OSError:
                chunk = b""
            if not chunk:
                return None
            if not chunks:
                first_piece()
            chunks.append(chunk)
            left -= len(chunk)
            if slow:
                time.sleep(pause)
        return b"".join(chunks)

    def redirect(self, status, path):
        """A redirect to the other party (other_party.py), which must never be followed."""
        location = "https://%s:%d%s" % (other_party.ADDRESS, self.service.forged_port, path)
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def read_trickle(self):
        """The package taken slowly, at most 16 KiB at a time with 15 ms pauses (a 16 MB body
        takes about a minute), so that the client's writes block and go on for many seconds."""
        return self.read_body(16384, 0.015, lambda: self.service.mark_held("body"))

    def read_held_body(self):
        """The package taken at 32 KiB/s (a 16 MB body takes over eight minutes) until the test
        writes release-body, then the rest at once: the upload lasts as long as the test needs,
        however slow the machine, and every write of the client goes on."""
        release = os.path.join(self.service.state, "release-body")
        return self.read_body(16384, 0.5, lambda: self.service.mark_held("body"),
                              slow_while=lambda: not os.path.exists(release))

    def upload_scenario(self):
        """The upload scenario the ticket chose for this package post; None for other requests."""
        if not self.path.startswith("/V1/PD/"):
            return None
        with self.service.lock:
            return self.service.uploads.get(self.path[len("/V1/PD/"):])

    def do_POST(self):
        upload = self.upload_scenario()
        if upload == "trickle":
            body = self.read_trickle()
        elif upload == "holdbody":
            body = self.read_held_body()
        elif upload == "slowlink":
            body = self.read_body(4096, 4096 / SLOW_LINK_RATE)
        else:
            body = self.read_body()
        self.service.log("requests.log", {"time": time.time(), "line": self.requestline,
                                          "length": None if body is None else len(body),
                                          "agent": self.headers.get("User-Agent", "")})
        if body is None:
            # A broken-off upload is never stored as if it were the package.
            self.close_connection = True
            return
        if self.path == "/V1/MD":
            self.ticket(body)
        elif self.path.startswith("/V1/PD/"):
            self.package(self.path[len("/V1/PD/"):], body)
        else:
            self.reply(404)

    def ticket(self, body):
        try:
            number, email = self.service.record_ticket(body)
        except Exception:  # a request that is no envelope: the client sent garbage
            self.reply(400)
            return
        scenario = scenario_of(email, "scenario-")
        with self.service.lock:
            seen = self.service.seen[email] = self.service.seen.get(email, 0) + 1
        upload = scenario_of(email, "upload-")
        data_id = b"\x0a\xff" + struct.pack(">I", number)
        if upload or scenario in ("", "hold"):
            with self.service.lock:
                self.service.uploads[data_id.hex()] = upload
        if scenario == "failonce" and seen == 1:
            self.reply(500)
        elif scenario == "failonce":
            self.service.uploads[data_id.hex()] = ""
            self.reply(200, self.service.answer(2, data_id))
        elif scenario in ("status500", "status201", "status204"):
            self.reply(int(scenario[-3:]), b"" if scenario == "status204" else self.service.answer(2, data_id))
        elif scenario == "garbage":
            self.reply(200, b"<html>this is no response message</html>", "text/html")
        elif scenario == "reset":
            self.reset()
        elif scenario == "hold":
            self.reply_when_released("ticket", 200, self.service.answer(2, data_id))
        elif scenario == "hold500":
            self.reply_when_released("ticket", 500)
        elif scenario in ("cutclose", "cutreset"):
            self.cut_after_headers(self.service.answer(2, data_id), scenario == "cutreset")
        elif scenario == "cutchunked":
            # The whole answer in one chunk, but the closing chunk never comes.
            body = self.service.answer(2, data_id)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(body), body))
            self.close_connection = True
        elif scenario in HOSTILE:
            HOSTILE[scenario](self, self.service.answer(2, data_id))
        elif scenario.startswith("redirect"):
            self.redirect(int(scenario[len("redirect"):]), "/V1/MD")
        elif scenario == "slow":
            time.sleep(self.service.slow_seconds)
            self.reply(200, self.service.answer(0))
        elif scenario == "resolution0":
            self.reply(200, self.service.answer(0, data_id))
        elif scenario == "resolution3":
            # A value the schema's enum lacks: written by hand, since the message class refuses it.
            plain = b"\x08\x03\x12" + bytes([len(data_id)]) + data_id
            self.reply(200, b"\x12" + bytes([len(plain)]) + plain)
        elif scenario == "empty":
            self.reply(200, b"")
        elif scenario == "id0aff":
            self.service.uploads["0aff"] = ""
            self.reply(200, self.service.answer(2, b"\x0a\xff"))
        elif scenario == "emptyid":
            self.service.uploads[""] = ""
            self.reply(200, self.service.answer(2, b""))
        else:
            self.reply(200, self.service.answer(2, data_id))

    def package(self, data_id, body):
        with self.service.lock:
            upload = self.service.uploads.get(data_id)
        if upload is None:
            self.reply(404)
            return
        if upload.startswith("redirect"):
            self.redirect(int(upload[len("redirect"):]), self.path)
            return
        with open(os.path.join(self.service.state, "packages", (data_id or "empty") + ".zip"), "wb") as f:
            f.write(body)
        self.service.log("packages.log", {"data_id": data_id, "length": len(body)})
        if upload == "status500":
            self.reply(500)
        elif upload == "trickleanswer":
            HOSTILE["trickle"](self, b"stored")
        elif upload == "reset":
            self.reset()
        else:
            self.reply(200, b"stored")

    def do_GET(self):
        self.service.log("requests.log", {"time": time.time(), "line": self.requestline,
                                          "agent": self.headers.get("User-Agent", "")})
        path = urllib.parse.urlsplit(self.path).path
        if path.endswith("/collect"):
            self.service.log("analytics.log", {"time": time.time(), "line": self.requestline, "path": self.path,
                                               "agent": self.headers.get("User-Agent", "")})
            if path.startswith("/slow/"):
                time.sleep(self.service.slow_seconds)
            if path.startswith("/hold/") and "ea=UploadingPackage" in self.path:
                self.reply_when_released("uploading", 200, b"GIF89a", "image/gif")
            else:
                self.reply(200, b"GIF89a", "image/gif")
        elif path == "/version.xml":
            served = os.path.join(self.service.state, "version.xml")
            text = open(served, encoding="utf-8").read() if os.path.exists(served) else VERSION_LISTS["current"]
            self.reply(200, text.encode("utf-8"), "text/xml")
        elif path.startswith("/hostile/") and path[len("/hostile/"):] in HOSTILE:
            HOSTILE[path[len("/hostile/"):]](self, b"hostile")
        elif path == "/raw" or path == "/redirect/0":
            self.reply(200, EXTERNAL_ADDRESS.encode("ascii"), "text/plain")
        elif path in ("/redirect-to-http", "/redirect-to-https"):
            scheme = path[len("/redirect-to-"):]
            self.send_response(302)
            self.send_header("Location", "%s://127.0.0.1:%d/raw" % (scheme, self.service.scheme_ports[scheme]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/redirect/") or path in REDIRECTS_ELSEWHERE:
            self.send_response(302)
            if path.startswith("/redirect/"):
                self.send_header("Location", "/redirect/%d" % (int(path[len("/redirect/"):]) - 1))
            elif REDIRECTS_ELSEWHERE[path]:
                self.send_header("Location", REDIRECTS_ELSEWHERE[path])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path in ("/portal/count", "/portal/release"):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            prefix = query.get("prefix", [""])[0]
            if path == "/portal/release":
                self.service.portal.release(prefix)
                self.reply(200, b"released", "text/plain")
            else:
                count = self.service.portal.count(prefix, int(query.get("at_least", ["0"])[0]),
                                                  float(query.get("wait", ["10"])[0]))
                self.reply(200, str(count).encode("ascii"), "text/plain")
        elif path.startswith("/version/") and path.endswith(".xml"):
            name = path[len("/version/"):-len(".xml")]
            if name == "slow":
                time.sleep(self.service.slow_seconds)
            if name in VERSION_LISTS:
                self.reply(200, VERSION_LISTS[name].encode("utf-8"), "text/xml")
            else:
                self.reply(404, b"<html>not here</html>", "text/html")
        else:
            self.reply(404, b"not found", "text/plain")


class HostileHandler(Handler):
    def do_GET(self):
        self.service.log("requests.log", {"time": time.time(), "line": self.requestline, "hostile": True,
                                          "agent": self.headers.get("User-Agent", "")})
        HOSTILE["trickle"](self, b"")


class PortalHandler(Handler):
    """A captive portal: every GET is answered with a 302 to its own address, over and over."""

    def do_GET(self):
        self.service.log("requests.log", {"time": time.time(), "line": self.requestline, "portal": True,
                                          "agent": self.headers.get("User-Agent", "")})
        self.service.portal.asked(self.path)
        if self.path.startswith("/held/"):
            self.service.portal.hold(self.path)
        self.send_response(302)
        self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], self.path))
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", "0")
        self.end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # resets and client time-outs are part of the scenarios


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state", required=True)
    parser.add_argument("--https-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--slow-seconds", type=float, default=5.0)
    args = parser.parse_args()
    os.makedirs(args.state, exist_ok=True)
    Handler.service = Service(args.state, args.slow_seconds)
    pem, key, ca = make_certificates(args.state)

    secure = Server(("127.0.0.1", args.https_port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    # Each connection's handshake on its own handler thread: done in the accepting thread, one
    # that trickles (slow_handshake_port) would hold every other connection.
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
    plain = Server(("127.0.0.1", args.http_port), Handler)
    hostile = Server(("127.0.0.1", 0), HostileHandler)
    portal = Server(("127.0.0.1", 0), PortalHandler)
    for server in (secure, plain, hostile, portal):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = other_party.start(args.state)
    Handler.service.forged_port = ports["forged_port"]
    Handler.service.scheme_ports = {"http": plain.server_address[1], "https": secure.server_address[1]}
    ports["slow_handshake_port"] = trickle_relay.start(secure.server_address[1], limit=TRICKLE_SECONDS)
    print(json.dumps(dict(ports, https_port=secure.server_address[1], http_port=plain.server_address[1],
                          hostile_port=hostile.server_address[1], portal_port=portal.server_address[1], ca=ca)),
          flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
