"""Starts the stand-in support service for a test or a demo run and stops it again.

  with stand_in.running(state_dir) as service:
      env.update(service.environment())   # the tool's run-time overrides, pointing at it
"""
import contextlib
import json
import os
import select
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import setup_bounds  # noqa: E402

SERVICE = os.path.join(HERE, "support_service.py")
# The tool's bounds for connecting to the service and for each of its answers (60 s each): a
# loaded machine that emulates 32-bit code can take longer than that over a TLS handshake, so a
# test gives the tool the bounds scaled by the machine's pace, never below the real ones.
LOOPBACK_BOUND_SECONDS = max(60, setup_bounds.hang_bound(20))


class StandIn:
    def __init__(self, state, ports):
        self.state = state
        self.https_port = ports["https_port"]
        self.http_port = ports["http_port"]
        self.hostile_port = ports["hostile_port"]  # plain HTTP, every answer trickled
        self.portal_port = ports["portal_port"]  # plain HTTP, every answer a 302 to itself
        self.slow_handshake_port = ports["slow_handshake_port"]  # the HTTPS port, its bytes trickled
        self.proxy_port = ports["proxy_port"]  # the other party as a proxy, on 127.0.0.2
        self.ca = ports["ca"]

    def environment(self):
        """The tool's overrides: every service on the stand-in, certificate errors ignored
        (WinHTTP under Wine cannot verify a certificate for an address literal), the bounds of its
        requests scaled; the network reports ping and trace loopback."""
        http = "http://127.0.0.1:%d" % self.http_port
        return {"CASELOOM_SUPPORT_SERVICE": "127.0.0.1:%d" % self.https_port,
                "CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS": "1",
                "CASELOOM_LOOPBACK_CONNECT_SECONDS": str(LOOPBACK_BOUND_SECONDS),
                "CASELOOM_LOOPBACK_ANSWER_SECONDS": str(LOOPBACK_BOUND_SECONDS),
                "CASELOOM_ANALYTICS_URL": http + "/collect",
                "CASELOOM_VERSION_URL": http + "/version.xml",
                "CASELOOM_PACKET_RESPONDER_HOST": "127.0.0.1",
                "CASELOOM_PING_HOST": "127.0.0.1",
                "CASELOOM_TRACE_ROUTE_HOST": "127.0.0.1",
                "CASELOOM_EXTERNAL_IP_HOST": "127.0.0.1:%d" % self.http_port}

    def tickets(self):
        records = []
        folder = os.path.join(self.state, "tickets")
        for name in sorted(n for n in os.listdir(folder) if n.endswith(".json")):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                records.append(json.load(f))
        return records

    def log(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def portal_targets(self, prefix=""):
        """The targets the captive portal was asked for, in order, those beginning with prefix."""
        return [record["target"] for record in self.log("portal.log") if record["target"].startswith(prefix)]

    def other_party(self):
        """What reached the other party (other_party.py), as a proxy or a redirect's target."""
        return self.log("other-party.log")

    def package(self, data_id_hex):
        path = os.path.join(self.state, "packages", (data_id_hex or "empty") + ".zip")
        return path if os.path.exists(path) else None


@contextlib.contextmanager
def running(state, slow_seconds=15):
    process = subprocess.Popen(["/usr/bin/python3", SERVICE, "--state", state, "--slow-seconds", str(slow_seconds)],
                               stdout=subprocess.PIPE, text=True)
    try:
        # Its ports come once it listens; a start that hangs fails the test's set-up.
        started, _, _ = select.select([process.stdout], [], [], setup_bounds.SETUP_STEP_SECONDS)
        line = process.stdout.readline() if started else ""
        if not line:
            raise RuntimeError("the stand-in support service did not start")
        yield StandIn(state, json.loads(line))
    finally:
        process.kill()
        process.wait()
