#!/usr/bin/env python3
"""Checks the encodings of the health reports and registry exports (health_report_tool.exe
under Wine) from outside.

The list reports are UTF-8 with the byte-order mark, CR LF between lines and none after the
last; Ping.txt, TraceRoute.txt (of 127.0.0.1) and NlmNetworks.txt have their own forms (see
check_network_reports); IpConfig.txt is ipconfig's own output (compared with a direct run, one CR LF trimmed at
each end) and NetStat.txt is present, both without a mark; the ".reg" exports hold the values of
the right registry view: a key under HKLM\\SOFTWARE from both views (the 32-bit one under
Wow6432Node), a key of HKCU from the default view only. Fails listing every problem.

usage: check_health_reports.py HEALTH_REPORT_TOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively it takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(60)

KEY = "CaseloomHealthPeerCheck%d" % os.getpid()
BOM = b"\xef\xbb\xbf"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


PING_LINES = (r"Pinging 127\.0\.0\.1\]:",
              r"(?:Reply from [0-9a-f.:]*: time=-?\d+ms status=\d+\r\n)*",
              r"\r\nPing statistics:\r\n",
              r"    Packets: Sent = (\d+), Received = (\d+), Lost = (\d+) \((\d+)% loss\),\r\n",
              r"(?:Approximate round trip times in milli-seconds:\r\n"
              r"    Minimum = -?\d+ms, Maximum = -?\d+ms, Average = -?\d+ms)?")
TRACE_FORM = (r"Tracing route to 127\.0\.0\.1 over a (\d+) hops:\r\n\r\n      min      max      avg\r\n"
              r"((?:[ \d]{2}\d[ \d]{5}\d ms[ \d]{5}\d ms[ \d]{5}\d ms  [0-9a-f.:]+\r\n)*)\r\nTrace complete\.")
NLM_BLOCK = (r"Network:\n   Name: [^\n]*\n   Description: [^\n]*\n   Guid: \{[0-9A-F-]{36}\}\n"
             r"   Category: (?:Public|Private|Domain|Undef)\n   CategoryDesc: (?:Public|Private|Domain|Unknown)\n"
             r"(?:   DomainType: (?:NoDomain|DomainNotAuthenticated|AuthenticatedDomain)\n)?"
             r"   Class: (?:Identifying|Identified|Unidentified|Undef)\n"
             r"   Connectivity:(?: {7}\w+\n\n|\n(?: {6}\w+\n)+)   AdapterGuid: \{[0-9A-F-]{36}\}\n")


# The ping's own bounds (5 s each) may run out on a busy machine: the host's resolution, after
# which nothing is sent and support.log says so with 1460, or an echo, reported lost with 11010.
PING_RESOLUTION_TIMED_OUT = "Ping.txt: nothing was sent to 127.0.0.1 (code 1460)"
PING_ANSWERED = re.compile(r"Reply from 127\.0\.0\.1: time=-?\d+ms status=0")
PING_TIMED_OUT = "Reply from : time=5000ms status=11010"


def ping_is_sound(text, support_log):
    """Five echo requests of 127.0.0.1, each answered or lost to the ping's own time-out, at least
    one answered; or none sent because the resolution ran out of its time, as support.log says."""
    ping = re.fullmatch("\r\n".join(PING_LINES[:1]) + "\r\n" + "".join(PING_LINES[1:]), text)
    if ping is None:
        return False
    if ping.group(1) == "0":
        timed_out = PING_RESOLUTION_TIMED_OUT in support_log
        if timed_out:
            print("Ping.txt: nothing sent, support.log says: " + PING_RESOLUTION_TIMED_OUT)
        return timed_out
    replies = re.findall(r"Reply from [^\r]*", text)
    lost = [reply for reply in replies if reply == PING_TIMED_OUT]
    if lost:
        print("Ping.txt: %d of 5 echo requests lost to the ping's own time-out" % len(lost))
    return (ping.group(1) == "5" and len(replies) == 5 and len(lost) < 5 and
            all(reply == PING_TIMED_OUT or PING_ANSWERED.fullmatch(reply) for reply in replies))


# The Network List Manager's own bound (30 s) may run out on a busy machine before any network is
# known: NlmNetworks.txt is then not written, and support.log says so.
NLM_NOT_WRITTEN = "no network is known, and NlmNetworks.txt is not written"
NLM_UNANSWERED = re.compile(r"The Network List Manager did not answer within \d+ s: " + re.escape(NLM_NOT_WRITTEN))


def check_network_reports(health, problems, checked, support_log=""):
    """Ping.txt: five echo requests of 127.0.0.1 (see ping_is_sound: support_log is the run's
    support.log); TraceRoute.txt: one hop 127.0.0.1; NlmNetworks.txt: blocks with LF inside and
    CR LF between them, or none where support.log says its source did not answer in time. Each
    with the mark and strict UTF-8."""
    texts = {}
    for name in ("Ping.txt", "TraceRoute.txt", "NlmNetworks.txt"):
        path = os.path.join(health, name)
        if not os.path.exists(path):
            unanswered = NLM_UNANSWERED.search(support_log) if name == "NlmNetworks.txt" else None
            if unanswered:
                print("NlmNetworks.txt: not written, support.log says: " + unanswered.group(0))
            else:
                problems.append(name + ": missing")
            continue
        data = open(path, "rb").read()
        if not data.startswith(BOM):
            problems.append(name + ": no byte-order mark")
            continue
        try:
            texts[name] = data[3:].decode("utf-8")
            checked.append(name)
        except UnicodeDecodeError as error:
            problems.append("%s: not UTF-8 (%s)" % (name, error))
    if "Ping.txt" in texts and not ping_is_sound(texts["Ping.txt"], support_log):
        problems.append("Ping.txt: %r" % texts["Ping.txt"][:400])
    trace = re.fullmatch(TRACE_FORM, texts.get("TraceRoute.txt", ""))
    if "TraceRoute.txt" in texts and (trace is None or trace.group(1) != "1" or
                                      not trace.group(2).endswith("  127.0.0.1\r\n")):
        problems.append("TraceRoute.txt: %r" % texts["TraceRoute.txt"][:400])
    if "NlmNetworks.txt" in texts:
        blocks = texts["NlmNetworks.txt"].split("\r\n")
        if not all(re.fullmatch(NLM_BLOCK, block) for block in blocks):
            problems.append("NlmNetworks.txt: %r" % texts["NlmNetworks.txt"][:400])


def main():
    tool = sys.argv[1]
    wine_run = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run")
    problems = []
    checked = []

    def wine(*arguments):
        return subprocess.run([wine_run, *arguments], capture_output=True, timeout=BOUND_SECONDS)

    folder = tempfile.mkdtemp(dir=os.environ.get("CASELOOM_BUILD_DIR"))
    machine = "HKLM\\SOFTWARE\\" + KEY
    user = "HKCU\\Software\\" + KEY
    try:
        for view, text in (("/reg:64", "sixty-four"), ("/reg:32", "thirty-two")):
            wine("reg", "add", machine, "/v", "View", "/d", text, "/f", view)
        wine("reg", "add", user, "/v", "Setting", "/d", "on", "/f")
        run = wine(tool, windows_path(folder), "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + KEY,
                   "HKEY_CURRENT_USER\\Software\\" + KEY)
        if run.returncode != 0:
            problems.append("tool failed: %d %r" % (run.returncode, run.stdout[-300:]))

        health = os.path.join(folder, "health")
        for name, line_pattern in (("ProcessList.txt", r".+\.exe"), ("ServiceList.txt", r".+: \d+"),
                                   ("DriverList.txt", r".+: \d+")):
            path = os.path.join(health, name)
            if not os.path.exists(path):
                problems.append(name + ": missing")
                continue
            data = open(path, "rb").read()
            checked.append(name)
            if not data.startswith(BOM):
                problems.append(name + ": no byte-order mark")
            try:
                text = data[3:].decode("utf-8")
            except UnicodeDecodeError as error:
                problems.append("%s: not UTF-8 (%s)" % (name, error))
                continue
            if text.endswith("\r\n"):
                problems.append(name + ": line end after the last line")
            if "\n" in text.replace("\r\n", ""):
                problems.append(name + ": a line end other than CR LF")
            for line in text.split("\r\n"):
                if not re.fullmatch(line_pattern, line, re.IGNORECASE):
                    problems.append("%s: unexpected line %r" % (name, line))
                    break

        support_log_path = os.path.join(folder, "support.log")
        support_log = open(support_log_path, encoding="utf-8", errors="replace").read() if os.path.exists(
            support_log_path) else ""
        check_network_reports(health, problems, checked, support_log)

        ipconfig = os.path.join(health, "IpConfig.txt")
        if os.path.exists(ipconfig):
            packed = open(ipconfig, "rb").read()
            checked.append("IpConfig.txt")
            direct = wine("ipconfig", "/all").stdout
            if direct.startswith(b"\r\n"):
                direct = direct[2:]
            if direct.endswith(b"\r\n"):
                direct = direct[:-2]
            if packed.startswith(BOM) or packed != direct:
                problems.append("IpConfig.txt differs from ipconfig's own output: %r / %r" % (packed[:80], direct[:80]))
        else:
            problems.append("IpConfig.txt: missing")
        netstat = os.path.join(health, "NetStat.txt")
        if not os.path.exists(netstat) or open(netstat, "rb").read().startswith(BOM):
            problems.append("NetStat.txt: missing or with a byte-order mark")

        exports = {
            os.path.join("Registry", "HKEY_LOCAL_MACHINE", "SOFTWARE", KEY + ".reg"): '"View"="sixty-four"',
            os.path.join("Registry", "HKEY_LOCAL_MACHINE", "SOFTWARE", "Wow6432Node", KEY + ".reg"): '"View"="thirty-two"',
            os.path.join("Registry", "HKEY_CURRENT_USER", "Software", KEY + ".reg"): '"Setting"="on"',
        }
        for name, value in exports.items():
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                problems.append(name + ": missing")
                continue
            text = open(path, "rb").read().decode("utf-16")
            checked.append(name)
            if not text.lstrip("\ufeff").startswith("Windows Registry Editor Version 5.00") or value not in text:
                problems.append("%s: %r" % (name, text[:200]))
        if os.path.exists(os.path.join(folder, "Registry", "HKEY_CURRENT_USER", "Software", "Wow6432Node")):
            problems.append("a user key was exported from the 32-bit view")
    finally:
        for view in ("/reg:64", "/reg:32"):
            wine("reg", "delete", machine, "/f", view)
        wine("reg", "delete", user, "/f")
        shutil.rmtree(folder, ignore_errors=True)

    for problem in problems:
        print("FAIL", problem)
    print("checked:", ", ".join(checked))
    print("health report check:", "ok" if not problems else "%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
