#!/usr/bin/env python3
"""Silent packages with a damaged settings file: %LOCALAPPDATA%\\Support.ini is a sparse file of
hundreds of MB without a byte-order mark, far larger than any settings file, which the tool
would convert to Unicode before its first write. Each run must end by itself (a hang detector
ends one that does not), print its result and end with it (its whole Windows exit code), make its
package with the settings the file's first part holds, send it only when they say so, leave the
damaged file as it was and say in support.log what it read and that it left the file alone. A
key the first part does not hold may lie further on: it is unknown, and sending is on only when
the part says so.
The cases: 250 MB of zeros (no settings: made, not sent), 300 MB that begin "[Common]" and
"AutoSend=0" (made, not sent) or "AutoSend=1" (sent), and 5 MiB whose "AutoSend=0" lies beyond
the first 4 MiB, where the system's profile functions read it (made, not sent).

Then settings that are no consent in other shapes, each made neither sent nor written: a FIFO
and a link to /dev/null in Support.ini's place (not read at all), a read-only ANSI file of an
older version with "AutoSend=0" (not converted: its bytes and its mode stay, and support.log names
each key not written), and the shapes a write cut short leaves: null bytes before the text
"AutoSend=0", a file of the Options dialog's keys in UTF-16 cut inside its last line "AutoS", the
UTF-16 byte-order mark alone (their bytes stay, and support.log names the shape). Beside them
their sound neighbour: "AutoSend=0" behind the UTF-8 mark says no as well, and takes the
package's keys.

The runs take turns: the one prepared prefix has one Support.ini, which each case replaces.

Usage: silent_damaged_settings.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import os
import stat
import subprocess
import sys
import time

import silent_e2e as e2e

# (label, the file's first bytes, its size, whether the package is sent, what support.log says
# the file's first part holds)
NOTES = b"[Comments]\r\n" + b"; a line of the user's notes\r\n" * ((4 << 20) // 30 + 1)
CASES = (
    ("250 MB of zeros", b"", 250 << 20, False, b"nothing"),
    ("300 MB beginning AutoSend=0", b"[Common]\r\nAutoSend=0\r\n", 300 << 20, False, b"AutoSend=0"),
    ("300 MB beginning AutoSend=1", b"[Common]\r\nAutoSend=1\r\n", 300 << 20, True, b"AutoSend=1"),
    ("5 MiB, AutoSend=0 beyond 4 MiB", NOTES + b"[Common]\r\nAutoSend=0\r\n", 5 << 20, False, b"nothing"),
)
READ_ONLY_SETTINGS = b"[Common]\r\nAutoSend=0\r\n"
NULLS_FIRST = b"\0" * 64 + b"[Common]\r\nAutoSend=0\r\n"
CUT_LINE = "[Common]\r\nSystemInfo=1\r\nSystemLog=1\r\nMinidumps=1\r\nFulldupms=0\r\nAutoS".encode("utf-16")
UTF8_SAYS_NO = b"\xef\xbb\xbf[Common]\r\nAutoSend=0\r\n"
# (label, how Support.ini is put in place, what support.log says (None: that the package is not sent
# because of the file), whether it is left as it was (for the sound one: whether it took the keys))
SHAPES = (
    ("a FIFO", lambda path: os.mkfifo(path),
     b"The package is not sent: Support.ini is no file but a pipe, a device or the like",
     lambda path: stat.S_ISFIFO(os.lstat(path).st_mode)),
    ("a link to /dev/null", lambda path: os.symlink("/dev/null", path),
     b"The package is not sent: Support.ini is no file but a pipe, a device or the like",
     lambda path: os.path.islink(path) and os.readlink(path) == "/dev/null"),
    ("a read-only ANSI file, AutoSend=0", lambda path: write_read_only(path, READ_ONLY_SETTINGS),
     b"Support.ini is read-only: LatestPackage is not written to it",
     lambda path: file_head(path, 64) == READ_ONLY_SETTINGS and stat.S_IMODE(os.stat(path).st_mode) == 0o444),
    *((label, lambda path, content=content: write_bytes(path, content),
       b"The package is not sent: Support.ini " + says,
       lambda path, content=content: file_head(path, 1 << 16) == content)
      for label, content, says in (
          ("null bytes, then AutoSend=0", NULLS_FIRST, b"holds null bytes before text"),
          ("UTF-16 cut inside its last line", CUT_LINE, b"ends inside its last line"),
          ("the UTF-16 byte-order mark alone", b"\xff\xfe", b"holds a byte-order mark and nothing after it"))),
    ("UTF-8 byte-order mark, AutoSend=0", lambda path: write_bytes(path, UTF8_SAYS_NO), None,
     lambda path: all(key in file_head(path, 1 << 16) for key in (b"AutoSend=0", b"LatestPackage="))),
)

def write_damaged(path, head, size):
    with open(path, "wb") as file:
        file.write(head)
        file.truncate(size)


def write_bytes(path, content):
    with open(path, "wb") as file:
        file.write(content)


def write_read_only(path, content):
    with open(path, "wb") as file:
        file.write(content)
    os.chmod(path, 0o444)


def file_head(path, count):
    with open(path, "rb") as file:
        return file.read(count)


def log_since(path, offset):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read()


def run_until_its_end(caseloom_exe, env, email, log_path, log_start):
    """A silent run's exit code and output (None and nothing when the hang detector ended it); its
    time is printed, and for a run the hang detector ended, what it wrote to support.log."""
    started = time.monotonic()
    try:
        code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", email)
    except subprocess.TimeoutExpired:
        code, out = None, b""
        print(log_since(log_path, log_start).decode("utf-8", "replace"))
    print("%s: the run took %.0f s" % (email, time.monotonic() - started))
    return code, out


def run_case(case, number, caseloom_exe, env, service, support_ini, packages):
    label, head, size, sent, holds = case
    write_damaged(support_ini, head, size)
    log_path = os.path.join(packages, "support.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    before = e2e.zips_in(packages)
    email = "damaged-settings-%d@example.com" % number
    code, out = run_until_its_end(caseloom_exe, env, email, log_path, log_start)
    expected = b"Support file was uploaded" if sent else b"Support file was created"
    e2e.check(e2e.ended_with(code, out, expected), "%s: exit code 0 and %r (got %s %r)" % (label, expected, code, out))
    new = [name for name in e2e.zips_in(packages) if name not in before]
    e2e.check(len(new) == 1, "%s: one package (new %s)" % (label, new))
    tickets = len(e2e.tickets_of(service, email))
    e2e.check(tickets == int(sent), "%s: %d ticket(s) at the service (got %d)" % (label, int(sent), tickets))
    e2e.check(os.path.getsize(support_ini) == size and file_head(support_ini, len(head) + 4) == head + b"\0" * 4,
              "%s: Support.ini is left as it was (%d bytes, begins %r)" %
              (label, os.path.getsize(support_ini), file_head(support_ini, len(head) + 4)))
    log = log_since(log_path, log_start)
    e2e.check(b"its settings are read from the whole lines of its first 4194304 bytes, where section Common holds: "
              + holds in log, "%s: support.log says what was read (%s)" % (label, holds.decode()))
    e2e.check(b"Support.ini is left as it is" in log,
              "%s: support.log says the settings file was left as it is" % label)
    if b"AutoSend" not in holds:
        e2e.check((b"The package is not sent: the part of Support.ini that was read does not hold AutoSend" in log)
                  != sent, "%s: support.log says why the package is %s" % (label, "sent" if sent else "not sent"))


def run_shape_case(case, number, caseloom_exe, env, service, support_ini, packages):
    label, make, says, left_as_it_was = case
    if os.path.lexists(support_ini):
        os.remove(support_ini)
    make(support_ini)
    log_path = os.path.join(packages, "support.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    before = e2e.zips_in(packages)
    email = "settings-shape-%d@example.com" % number
    code, out = run_until_its_end(caseloom_exe, env, email, log_path, log_start)
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "%s: exit code 0 and 'Support file was created' (got %s %r)" % (label, code, out))
    new = [name for name in e2e.zips_in(packages) if name not in before]
    e2e.check(len(new) == 1, "%s: one package (new %s)" % (label, new))
    tickets = len(e2e.tickets_of(service, email))
    e2e.check(tickets == 0, "%s: nothing reached the service (got %d tickets)" % (label, tickets))
    e2e.check(left_as_it_was(support_ini), "%s: Support.ini is %s" % (label, "sound" if says is None else
                                                                         "left as it was"))
    log = log_since(log_path, log_start)
    if says is None:
        e2e.check(b"The package is not sent: Support.ini" not in log, "%s: support.log finds the file sound" % label)
    else:
        e2e.check(says in log, "%s: support.log says %r" % (label, says.decode()))
    os.remove(support_ini)


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-damaged-settings-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = e2e.local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        support_ini = os.path.join(local, "Support.ini")

        service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
        env = dict(env, **service.environment())
        e2e.import_test_ca(ca_tool, service, env)

        for number, case in enumerate(CASES):
            run_case(case, number, caseloom_exe, env, service, support_ini, packages)
        for number, case in enumerate(SHAPES):
            run_shape_case(case, number, caseloom_exe, env, service, support_ini, packages)
    print("silent damaged settings: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
