#!/usr/bin/env python3
"""Silent packages with a damaged settings file: %LOCALAPPDATA%\\Support.ini is a sparse file of
hundreds of MB without a byte-order mark, far larger than any settings file, which the tool
would convert to Unicode before its first write. Each run must end by itself (a hang detector
ends one that does not), print its result and end with it (its whole Windows exit code), make its
package with the settings the file's first part holds, send it only when they say so, leave the
damaged file as it was and say in support.log what it read and that it left the file alone. A
key the first part does not hold may lie further on: it is unknown, and sending is on only when
the part says so (taken as off otherwise, which the result text says).
The cases: 250 MB of zeros (no settings: made, not sent), 300 MB that begin "[Common]" and
"AutoSend=0" (made, not sent) or "AutoSend=1" (sent), and 5 MiB whose "AutoSend=0" lies beyond
the first 4 MiB, where the system's profile functions read it (made, not sent).

Then settings that are no consent in other shapes, each made and not sent: a FIFO and a link to
/dev/null in Support.ini's place (not read at all, and left as they are), a read-only ANSI file of
an older version with "AutoSend=0" (not converted: its bytes and its mode stay, and support.log
names each key not written), and files that may have lost lines, which do not state AutoSend:
null bytes before the text "AutoSend=0", a file of the Options dialog's keys in UTF-16 cut inside
its last line "AutoS", the UTF-16 byte-order mark alone. Sending is taken as off for them, which
the result text says (not in the words of a user's own "do not send"), and the run's writes state
every choice as taken (support.log names the shape). Beside them their sound neighbour:
"AutoSend=0" behind the UTF-8 mark says no as well, and takes the package's keys.

Last, files a user's editor leaves without their last line end, whose lines count all the same:
"Minidumps=0" and "AutoSend=1" then a comment, with "-ftp" (sent, and neither the package nor the
service's copy holds a minidump), and "AutoSend=1" with an address and then a comment, without
"-email" (sent, for the address the file holds, without a minidump, as that choice is taken as
off). Each run's writes leave the file stating every choice as the tool took it.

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
CREATED = b"Support file was created"
TAKEN_OFF = b"Support file was created; sending was taken as off"
CHOICES = ("SystemInfo", "SystemLog", "Minidumps", "Fulldupms", "AutoSend")
# (label, how Support.ini is put in place, what support.log says (None: nothing of a package not
# sent because of the file), the result text, what the file is after the run and whether it is so)
SHAPES = (
    ("a FIFO", lambda path: os.mkfifo(path),
     b"The package is not sent: Support.ini is no file but a pipe, a device or the like", TAKEN_OFF,
     "left as it was", lambda path: stat.S_ISFIFO(os.lstat(path).st_mode)),
    ("a link to /dev/null", lambda path: os.symlink("/dev/null", path),
     b"The package is not sent: Support.ini is no file but a pipe, a device or the like", TAKEN_OFF,
     "left as it was", lambda path: os.path.islink(path) and os.readlink(path) == "/dev/null"),
    ("a read-only ANSI file, AutoSend=0", lambda path: write_read_only(path, READ_ONLY_SETTINGS),
     b"Support.ini is read-only: LatestPackage is not written to it", CREATED, "left as it was",
     lambda path: file_head(path, 64) == READ_ONLY_SETTINGS and stat.S_IMODE(os.stat(path).st_mode) == 0o444),
    *((label, lambda path, content=content: write_bytes(path, content),
       b"The package is not sent: Support.ini " + says, TAKEN_OFF, "stating every choice as taken, off",
       lambda path, taken=taken: states_choices(path, taken))
      for label, content, says, taken in (
          ("null bytes, then AutoSend=0", NULLS_FIRST, b"holds null bytes before text", (0, 0, 0, 0, 0)),
          ("UTF-16 cut inside its last line", CUT_LINE, b"ends without a line end", (1, 1, 1, 0, 0)),
          ("the UTF-16 byte-order mark alone", b"\xff\xfe", b"holds a byte-order mark and nothing after it",
           (0, 0, 0, 0, 0)))),
    ("UTF-8 byte-order mark, AutoSend=0", lambda path: write_bytes(path, UTF8_SAYS_NO), None, CREATED,
     "holding the package's keys",
     lambda path: all(key in file_head(path, 1 << 16) for key in (b"AutoSend=0", b"LatestPackage="))),
)
# (label, Support.ini, the tool's arguments after "-silent", the address the ticket carries, the
# choices the file states after the run)
NOTEPAD_FILES = (
    ("Minidumps=0 and AutoSend=1, a last comment without its line end, -ftp",
     b"[Common]\r\nMinidumps=0\r\nAutoSend=1\r\n; note", ("-email", "no-minidumps@example.com", "-ftp"),
     "no-minidumps@example.com", (0, 0, 0, 0, 1)),
    ("AutoSend=1 and an address, a last comment without its line end, no -email",
     b"[Common]\r\nEmail=notepad-user@example.com\r\nAutoSend=1\r\n; note", (), "notepad-user@example.com",
     (0, 0, 0, 0, 1)),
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


def states_choices(path, taken):
    """The file states each choice with the value taken (in the order of CHOICES)."""
    return all(e2e.ini_value(path, key) == str(value) for key, value in zip(CHOICES, taken))


def file_head(path, count):
    with open(path, "rb") as file:
        return file.read(count)


def log_since(path, offset):
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read()


def run_until_its_end(caseloom_exe, env, name, arguments, log_path, log_start):
    """A silent run's exit code and output (None and nothing when the hang detector ended it); its
    time is printed under the name, and for a run the hang detector ended, what it wrote to
    support.log."""
    started = time.monotonic()
    try:
        code, out = e2e.run_tool(caseloom_exe, env, "-silent", *arguments)
    except subprocess.TimeoutExpired:
        code, out = None, b""
        print(log_since(log_path, log_start).decode("utf-8", "replace"))
    print("%s: the run took %.0f s" % (name, time.monotonic() - started))
    return code, out


def run_case(case, number, caseloom_exe, env, service, support_ini, packages):
    label, head, size, sent, holds = case
    write_damaged(support_ini, head, size)
    log_path = os.path.join(packages, "support.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    before = e2e.zips_in(packages)
    email = "damaged-settings-%d@example.com" % number
    code, out = run_until_its_end(caseloom_exe, env, email, ("-email", email), log_path, log_start)
    # Without AutoSend in the part read, sending is taken as off, and the result says so.
    expected = b"Support file was uploaded" if sent else CREATED if b"AutoSend" in holds else TAKEN_OFF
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
        e2e.check((b"The package is not sent: Support.ini was read only as far as its first 4194304 bytes, which do "
                   b"not hold the whole of section Common, and AutoSend was not stated there" in log) != sent,
                  "%s: support.log says why the package is %s" % (label, "sent" if sent else "not sent"))


def run_shape_case(case, number, caseloom_exe, env, service, support_ini, packages):
    label, make, says, result, after, is_so = case
    if os.path.lexists(support_ini):
        os.remove(support_ini)
    make(support_ini)
    log_path = os.path.join(packages, "support.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    before = e2e.zips_in(packages)
    email = "settings-shape-%d@example.com" % number
    code, out = run_until_its_end(caseloom_exe, env, email, ("-email", email), log_path, log_start)
    if not e2e.check(e2e.ended_with(code, out, result),
                     "%s: exit code 0 and %r (got %s %r)" % (label, result, code, out)):
        print(log_since(log_path, log_start).decode("utf-8", "replace"))
    new = [name for name in e2e.zips_in(packages) if name not in before]
    e2e.check(len(new) == 1, "%s: one package (new %s)" % (label, new))
    tickets = len(e2e.tickets_of(service, email))
    e2e.check(tickets == 0, "%s: nothing reached the service (got %d tickets)" % (label, tickets))
    e2e.check(is_so(support_ini), "%s: Support.ini is %s" % (label, after))
    log = log_since(log_path, log_start)
    if says is None:
        e2e.check(b"The package is not sent: Support.ini" not in log, "%s: support.log finds the file sound" % label)
    else:
        e2e.check(says in log, "%s: support.log says %r" % (label, says.decode()))
    os.remove(support_ini)


def run_notepad_case(case, caseloom_exe, env, service, support_ini, packages):
    label, content, arguments, email, stated = case
    write_bytes(support_ini, content)
    log_path = os.path.join(packages, "support.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    before = e2e.zips_in(packages)
    code, out = run_until_its_end(caseloom_exe, env, email, arguments, log_path, log_start)
    contents = e2e.check_made_and_sent(service, label, code, out, email, packages, before)
    # The system's minidumps (windows/Minidump/m2.dmp of the demo product's set-up) are the category
    # the choice leaves out.
    dumps = [name for name in contents if name.lower().startswith("windows/minidump/")]
    e2e.check(bool(contents) and not dumps, "%s: no minidump in the package nor the service's copy (got %s)" %
              (label, dumps))
    e2e.check(states_choices(support_ini, stated), "%s: Support.ini states every choice as taken (%s)" %
              (label, ", ".join("%s=%s" % (key, e2e.ini_value(support_ini, key)) for key in CHOICES)))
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
        for case in NOTEPAD_FILES:
            run_notepad_case(case, caseloom_exe, env, service, support_ini, packages)
    print("silent damaged settings: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
