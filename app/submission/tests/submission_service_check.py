#!/usr/bin/python3
"""Runs the submission, analytics and version-list tests against the stand-in support service
and checks what the service received: the ticket pairs in order and in UTF-8, the envelope
holding nothing but the payload (decoded once more with `protoc --decode`), the package bodies
byte for byte (also one taken at a weak uplink's pace), and the analytics requests
percent-encoded and in order; and that nothing reached the other party (a hostile proxy in the
environment, the target of the service's redirects).

  submission_service_check.py SUBMISSION_TESTS.exe ANALYTICS_TESTS.exe VERSION_CHECK_TESTS.exe
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
WINE_RUN = os.path.join(SOURCE, "scripts", "wine-run")
sys.path.insert(0, os.path.join(SOURCE, "tools", "support_service"))
import stand_in  # noqa: E402
import setup_bounds  # noqa: E402  (scripts/, which stand_in puts on the path)

PROXY_CASE = "TicketService.LoopbackServiceIsReachedWithoutAProxy"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text)


def package_bytes():
    return bytes(i * 7 % 251 for i in range(100000))


def tickets(state):
    records = []
    for name in sorted(glob.glob(os.path.join(state, "tickets", "*.json"))):
        with open(name, encoding="utf-8") as f:
            records.append(json.load(f))
    return records


def by_email(records):
    return {dict(r["pairs"]).get("email"): r for r in records}


def main():
    executables = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="caseloom-service-") as state:
        with stand_in.running(state) as service:
            env = dict(os.environ, CASELOOM_TEST_SERVICE_PORT=str(service.https_port),
                       CASELOOM_TEST_HTTP_PORT=str(service.http_port), CASELOOM_TEST_SERVICE_STATE=state,
                       CASELOOM_TEST_PORTAL_PORT=str(service.portal_port),
                       CASELOOM_TEST_SLOW_HANDSHAKE_PORT=str(service.slow_handshake_port))
            # The proxy case alone, with the other party as the proxy of the environment (WinHTTP
            # under Wine reads it as the process starts).
            proxy = "http://127.0.0.2:%d" % service.proxy_port
            runs = [(exe, [], env) for exe in executables]
            runs[0] = (executables[0], ["--gtest_filter=-" + PROXY_CASE], env)
            runs.append((executables[0], ["--gtest_filter=" + PROXY_CASE],
                         dict(env, http_proxy=proxy, https_proxy=proxy)))
            for exe, arguments, run_env in runs:
                # A hang detector for a whole test executable; its own watchdog ends a hung test.
                result = subprocess.run([WINE_RUN, exe, *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=dict(run_env, CASELOOM_WINE_TIMEOUT=str(setup_bounds.hang_bound(300))),
                                        text=True, errors="replace", timeout=setup_bounds.hang_bound(300) + 60)
                tail = "\n".join(result.stdout.splitlines()[-15:])
                check(result.returncode == 0, "%s exited with %d:\n%s" % (os.path.basename(exe), result.returncode,
                                                                           tail))
                check("SKIPPED" not in result.stdout, "%s skipped service cases" % os.path.basename(exe))
            verify(state)
            check(service.other_party() == [], "nothing reached the other party: %r" % service.other_party()[:5])
    print("%d failed checks" % len(failures))
    return 1 if failures else 0


def verify(state):
    records = tickets(state)
    emails = by_email(records)
    default = emails.get("a@b.c")
    check(default is not None, "the default ticket arrived")
    if default:
        check(default["action"] == "csSubmit", "action csSubmit")
        check(default["pairs"] == [["email", "a@b.c"], ["FROM", "x"], ["case_id", "T-1"], ["desc", "CaseID:T-1\n"]],
              "pairs in order: %r" % default["pairs"])
        check(default["envelope_fields"] == ["payload"], "only the payload is set: %r" % default["envelope_fields"])
        decoded = subprocess.run(
            ["protoc", "--proto_path=" + SOURCE, "--decode=com.velmora.fr.proto.FrRequest",
             "framework/gpb/flowret_envelope.proto"], stdin=open(default["raw"], "rb"), cwd=SOURCE,
            stdout=subprocess.PIPE, check=True).stdout
        check(decoded.startswith(b"payload: \"\\n\\010csSubmit"), "protoc --decode reads the envelope: %r" % decoded[:60])
        expected_id = "0aff%08x" % default["number"]
        stored = os.path.join(state, "packages", expected_id + ".zip")
        check(os.path.exists(stored) and open(stored, "rb").read() == package_bytes(),
              "the package body equals the file (%s)" % expected_id)

    cancelled = emails.get("cancel@b.c")
    check(cancelled is not None and not os.path.exists(os.path.join(state, "packages", "0aff%08x.zip" %
                                                                       cancelled["number"])),
          "a cancelled submission sends the ticket but no package (%r)" % (cancelled,))
    for name in ("0aff", "empty"):
        path = os.path.join(state, "packages", name + ".zip")
        check(os.path.exists(path) and open(path, "rb").read() == package_bytes(), "upload to /V1/PD/%s" %
              ("" if name == "empty" else name))

    for email in ("proxied@b.c", "upload-slowlink@b.c", "upload-slowlink-first-byte@b.c"):
        sent = [r for r in records if dict(r["pairs"]).get("email") == email]
        check(len(sent) == 1, "%s: one ticket (got %d)" % (email, len(sent)))
        for record in sent:
            stored = os.path.join(state, "packages", "0aff%08x.zip" % record["number"])
            check(os.path.exists(stored) and open(stored, "rb").read() == package_bytes(),
                  "%s: the package stored whole" % email)
    for email in ["scenario-redirect%d@b.c" % status for status in (301, 302, 303, 307, 308)] + \
            ["upload-redirect302@b.c", "upload-redirect307@b.c"]:
        sent = [r for r in records if dict(r["pairs"]).get("email") == email]
        check(len(sent) == 1, "%s: the ticket reached the service (got %d)" % (email, len(sent)))
        check(all(not os.path.exists(os.path.join(state, "packages", "0aff%08x.zip" % r["number"])) for r in sent),
              "%s: no package stored" % email)

    requests = []
    with open(os.path.join(state, "requests.log"), encoding="utf-8") as f:
        requests = [json.loads(line) for line in f]
    posts = [r for r in requests if r["line"].startswith("POST")]
    check(all(r["agent"] == "pelterra client" for r in posts), "WinHTTP agent pelterra client")
    check(all(r["line"].endswith("HTTP/1.1") for r in posts), "HTTP/1.1 posts")
    uploads = {r["line"].split()[1] for r in posts if r["line"].startswith("POST /V1/PD/")}
    for scenario in ("resolution0", "resolution3", "empty", "garbage", "status500", "status201", "cutclose",
                     "cutreset"):
        record = emails.get("scenario-%s@b.c" % scenario)
        check(record is not None, "ticket of %s arrived" % scenario)
        if record:
            check("/V1/PD/0aff%08x" % record["number"] not in uploads, "no upload after %s" % scenario)

    with open(os.path.join(state, "analytics.log"), encoding="utf-8") as f:
        events = [json.loads(line) for line in f]
    ours = [e["path"] for e in events if "ec=Step2&ea=GeneratingPackage" in e["path"] or "ea=CheckAnotherAV" in e["path"]]
    check(len(ours) == 2 and "el=Start&ev=0" in ours[0] and
          "el=True%3A%20A%20%26%20B%2C%20C%231%20100%25&ev=7" in ours[1], "analytics in order, encoded: %r" % ours)
    check(all(e["agent"] == "Caseloom" for e in events), "WinINet agent Caseloom")


if __name__ == "__main__":
    sys.exit(main())
