#!/usr/bin/env python3
"""Silent runs ended inside one of the tool's writes of a settings file, as a crash, a power cut or
a user ending the process in Task Manager would end them (SIGKILL, as TerminateProcess does),
each judged by what the user gets, then by the next run.

The kill comes from strace: the run goes through `strace -f -P <file> -P <file>.caseloom-new
-e inject=write,pwrite64,writev:signal=KILL:when=N`, which kills the writing process as it enters
its N-th write (counted per thread) to the settings file or to the new file the tool writes
beside it. Rows (Support.ini says AutoSend=0 throughout: the user's "do not send"):

  Support.ini, Email         the first write of the run (another address than the file holds)
  Support.ini, UnsentPackage the package thread's first write (the address as the file holds it)
  Support.ini, LatestPackage the package thread's second write
  velmora5.ini, BetaSupportLastUpload   after an upload asked for with -ftp

After each killed run: Support.ini reads as before the run or as after it (AutoSend=0 kept, the
keys the run writes old or new, no other change); the product's velmora5.ini keeps its own keys
(WriteFullDumps, AccountEmail) and holds the upload time old or new; then a run that is not
killed makes its package and does not send it (the user's last whole choice), and no new file of
a killed writer is left beside Support.ini; velmora5.ini is written again only after an upload,
which a last run asks for with -ftp, and that write removes what the killed one left.

Last, a run is ended (SIGKILL) while it writes its zip: no file under a package's name is anything
but a whole zip, then or after the next run, which leaves nothing of the killed run's staging. A
run is ended right after its whole zip took the package's name, while its staging is still there:
the prefix's Wine server, which makes the tool's renames, runs under strace, which holds each rename
it made before the server answers; the package appears then, and the tool, waiting for the answer,
is ended. The next run keeps that package, whole, and leaves nothing of the killed run's staging.
And a run is ended while the stand-in service holds its ticket: no file with the ticket text (the
user's address, the computer's facts) is left in TEMP after the next run.

Where strace cannot trace the tool (no strace, or ptrace refused) the test reports itself skipped.

Usage: silent_killed_writes.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

import silent_e2e as e2e

NEW_FILE_SUFFIX = ".caseloom-new"
WRITES = "write,pwrite64,writev"
# A hang detector for a whole package, scaled by the machine's pace.
RUN_LIMIT_SECONDS = e2e.run_seconds()
USER_SETTINGS = "[Common]\r\nAutoSend=0\r\n"
# The keys a silent run writes into Support.ini.
RUN_KEYS = ("email", "unsentpackage", "latestpackage", "guid")
PRODUCT_KEYS = {"common": {"writefulldumps": "0", "accountemail": "demo@example.com"}}


def profile_sections(path):
    """The file's sections and keys as the profile functions read them (names in lower case; the
    first of a repeated section or key counts); None when there is no file."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        data = file.read()
    if data[:2] == b"\xff\xfe":
        text = data[2:].decode("utf-16-le", errors="replace")
    elif data[:3] == b"\xef\xbb\xbf":
        text = data[3:].decode("utf-8", errors="replace")
    else:
        text = data.decode("cp1252", errors="replace")
    sections, current = {}, None
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = line.strip()
        if line.startswith("["):
            name = line[1:line.rfind("]")] if "]" in line else line[1:]
            current = sections.setdefault(name.strip().lower(), {}) if name.strip().lower() not in sections else None
        elif current is not None and line:
            key, _, value = line.partition("=")
            current.setdefault(key.strip().lower(), value.strip())
    return sections


def write_support_ini(path, text):
    with open(path, "wb") as file:
        file.write(b"\xff\xfe" + text.encode("utf-16-le"))


def strays_beside(path):
    folder, name = os.path.split(path)
    return sorted(entry for entry in os.listdir(folder) if entry.lower().startswith((name + NEW_FILE_SUFFIX).lower()))


def killing_tracer(paths, nth):
    tracer = ["strace", "-f", "-qq", "-o", "/dev/null"]
    for path in paths:
        tracer += ["-P", path]
    return tracer + ["-e", "trace=" + WRITES, "-e", "inject=%s:signal=KILL:when=%d" % (WRITES, nth)]


def strace_can_trace():
    """Whether strace runs and may trace here (a container may refuse ptrace)."""
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def settings_read_as_before_or_after(label, before, after):
    """Support.ini's keys: the user's own ones as before, the run's ones old or new."""
    e2e.check(after is not None and "common" in after,
              "%s: Support.ini is there with its section Common (got %s)" % (label, after))
    if after is None or "common" not in after:
        return
    old, new = before.get("common", {}), after["common"]
    for key in set(old) | set(new):
        if key in RUN_KEYS:
            continue
        e2e.check(old.get(key) == new.get(key),
                  "%s: Support.ini's %s reads as before (%r, now %r)" % (label, key, old.get(key), new.get(key)))


def product_keys_kept(label, product_ini):
    sections = profile_sections(product_ini) or {}
    for section, keys in PRODUCT_KEYS.items():
        for key, value in keys.items():
            got = sections.get(section, {}).get(key)
            e2e.check(got == value, "%s: velmora5.ini keeps [%s] %s=%s (got %r)" % (label, section, key, value, got))
    upload = sections.get("support", {}).get("betasupportlastupload")
    e2e.check(upload is None or upload.isdigit(),
              "%s: velmora5.ini's upload time is old or new, never cut (got %r)" % (label, upload))


def next_run_keeps_the_choice(label, caseloom_exe, env, service, email, support_ini, product_ini):
    code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", email, timeout=RUN_LIMIT_SECONDS)
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "%s: the next run makes its package and keeps it (got %s %r)" % (label, code, out))
    tickets = len(e2e.tickets_of(service, email))
    e2e.check(tickets == 0, "%s: nothing was sent, as AutoSend=0 says (got %d tickets)" % (label, tickets))
    value = (profile_sections(support_ini) or {}).get("common", {}).get("autosend")
    e2e.check(value == "0", "%s: Support.ini still says AutoSend=0 (got %r)" % (label, value))
    e2e.check(strays_beside(support_ini) == [], "%s: no new file of a killed writer is left beside Support.ini (got %s)"
              % (label, strays_beside(support_ini)))


def next_upload_clears_the_product_file(label, caseloom_exe, env, service, email, product_ini):
    """The product's file is written again only after an upload: that write removes what the
    killed one left beside it."""
    code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", email, "-ftp", timeout=RUN_LIMIT_SECONDS)
    e2e.check(e2e.ended_with(code, out, b"Support file was uploaded"),
              "%s: a run with -ftp uploads its package (got %s %r)" % (label, code, out))
    product_keys_kept(label + ", after the next upload", product_ini)
    upload = (profile_sections(product_ini) or {}).get("support", {}).get("betasupportlastupload")
    e2e.check(upload is not None and upload.isdigit(), "%s: the next upload's time is stored (got %r)" % (label, upload))
    e2e.check(strays_beside(product_ini) == [], "%s: no new file of a killed writer is left beside velmora5.ini after "
              "its next write (got %s)" % (label, strays_beside(product_ini)))


def killed_run(row, caseloom_exe, env, service, support_ini, product_ini, settled):
    label, file_of, nth, email, extra = row
    target = support_ini if file_of == "Support.ini" else product_ini
    # Each row starts from the settled files, whatever an earlier row left.
    for path, content in settled.items():
        with open(path, "wb") as file:
            file.write(content)
    before = profile_sections(support_ini)
    tracer = killing_tracer([target, target + NEW_FILE_SUFFIX], nth)
    try:
        code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", email, *extra, tracer=tracer,
                                 timeout=RUN_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        code, out = None, b""
    e2e.check(not e2e.ended_with(code, out, b"Support file was created") and
              not e2e.ended_with(code, out, b"Support file was uploaded"),
              "%s: the run was ended inside its write (got %s %r)" % (label, code, out))
    settings_read_as_before_or_after(label, before, profile_sections(support_ini))
    product_keys_kept(label, product_ini)
    next_run_keeps_the_choice(label, caseloom_exe, env, service, "next-%d-%s" % (nth, email), support_ini, product_ini)
    if target == product_ini:
        next_upload_clears_the_product_file(label, caseloom_exe, env, service, "upload-" + email, product_ini)


def files_below(folder):
    for parent, _, names in os.walk(folder):
        for name in names:
            yield os.path.join(parent, name)


def zip_being_written(packages, earlier):
    """A zip the run is writing (not one of the earlier files): under a package's name or in the
    staging folder."""
    for path in files_below(packages):
        name = os.path.basename(path)
        if path not in earlier and (e2e.NAME.match(name) or name.endswith(".partial")):
            with contextlib.suppress(OSError):
                if os.path.getsize(path) > 0:
                    return path
    return None


def kill_the_tool(prefix):
    """Ends the tool's processes at once; how many there were."""
    pids = e2e.prefix_processes(prefix, "caseloom.exe")
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(int(pid), signal.SIGKILL)
    return len(pids)


def packages_are_whole(label, packages):
    for name in e2e.zips_in(packages):
        path = os.path.join(packages, name)
        whole = zipfile.is_zipfile(path)
        if whole:
            with zipfile.ZipFile(path) as archive:
                whole = archive.testzip() is None
        e2e.check(whole, "%s: %s, under a package's name, is a whole zip" % (label, name))


def killed_while_packing(caseloom_exe, env, service, prefix, packages):
    """The run is ended (SIGKILL, as Task Manager ends it) once its zip has bytes: no file under a
    package's name is anything but a whole zip, then or after the next run, which removes what the
    killed one left in the staging folder."""
    label = "the zip while packing"
    email = "packing@example.com"
    earlier = set(files_below(packages))
    run = e2e.ToolRun(caseloom_exe, ["-silent", "-email", email], env)
    deadline = time.monotonic() + RUN_LIMIT_SECONDS
    writing = None
    while writing is None and run.process.poll() is None and time.monotonic() < deadline:
        writing = zip_being_written(packages, earlier)
        time.sleep(0.02)
    e2e.check(writing is not None, "%s: the run began writing its zip (%s)" % (label, writing))
    e2e.check(kill_the_tool(prefix) > 0, "%s: the tool was there to be ended" % label)
    with contextlib.suppress(subprocess.TimeoutExpired):
        run.wait(RUN_LIMIT_SECONDS)
    packages_are_whole(label, packages)
    code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", "after-" + email, timeout=RUN_LIMIT_SECONDS)
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "%s: the next run makes its package (got %s %r)" % (label, code, out))
    packages_are_whole(label + ", after the next run", packages)
    left = [path for path in files_below(os.path.join(packages, "CaseloomTmp"))]
    e2e.check(left == [], "%s: the next run leaves nothing of the killed one's staging (got %s)" % (label, left))


RENAMES = "rename,renameat,renameat2"
RENAME_HOLD_SECONDS = 5


def holding_server(seconds):
    """strace for the prefix's Wine server (which makes the renames its programs ask for): each
    rename done is held for `seconds` before the server goes on, and its program waits for it.
    Detached (-D), so that the server's start returns while strace follows it."""
    return ["strace", "-D", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + RENAMES,
            "-e", "inject=%s:delay_exit=%d" % (RENAMES, int(seconds * 1000000))]


def killed_right_after_naming(caseloom_exe, env, prefix, packages):
    """The run is ended (SIGKILL) right after its whole zip took the package's name, its staging
    (marker and folder) still there: the next run keeps the package, whole, and removes what the
    killed run left in the staging folder."""
    label = "right after the package took its name"
    staging = os.path.join(packages, "CaseloomTmp")
    earlier = set(e2e.zips_in(packages))
    named = None
    # The time the test has to see the package and end the tool, while the tool waits. The test
    # looks natively every 20 ms, so the machine's pace plays no part; every rename of the run
    # (settings, the prefix's registry) waits as long, which a scaled hold would multiply.
    e2e.restart_wineserver(env, holding_server(RENAME_HOLD_SECONDS))
    try:
        run = e2e.ToolRun(caseloom_exe, ["-silent", "-email", "named@example.com"], env)
        deadline = time.monotonic() + RUN_LIMIT_SECONDS
        while named is None and run.process.poll() is None and time.monotonic() < deadline:
            named = next((name for name in e2e.zips_in(packages) if name not in earlier and e2e.NAME.match(name)),
                         None)
            time.sleep(0.02)
        e2e.check(named is not None, "%s: the run's package took its name" % label)
        e2e.check(kill_the_tool(prefix) > 0, "%s: the tool was there to be ended" % label)
        with contextlib.suppress(subprocess.TimeoutExpired):
            run.wait(RUN_LIMIT_SECONDS)
    finally:
        e2e.restart_wineserver(env)
    markers = [name for name in os.listdir(staging) if name.endswith(".lock")] if os.path.isdir(staging) else []
    e2e.check(markers != [], "%s: the run was ended before its staging was removed" % label)
    packages_are_whole(label, packages)
    code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", "after-named@example.com",
                             timeout=RUN_LIMIT_SECONDS)
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "%s: the next run makes its package (got %s %r)" % (label, code, out))
    e2e.check(named in e2e.zips_in(packages), "%s: the next run keeps the package %s" % (label, named))
    packages_are_whole(label + ", after the next run", packages)
    left = list(files_below(staging))
    e2e.check(left == [], "%s: the next run leaves nothing of the killed one's staging (got %s)" % (label, left))


TICKET_HEAD = b"<headers>\r\n"
HELD_ADDRESS = "scenario-hold@example.com"


def ticket_texts(prefix):
    """Files under the users' folders (TEMP among them) that hold a ticket text."""
    found = []
    for path in files_below(os.path.join(prefix, "drive_c", "users")):
        with contextlib.suppress(OSError), open(path, "rb") as file:
            if file.read(len(TICKET_HEAD)) == TICKET_HEAD:
                found.append(path)
    return found


def killed_while_submitting(caseloom_exe, env, service, prefix):
    """The run is ended (SIGKILL) while the service holds its ticket: the ticket text (the user's
    address, the computer's facts) is gone from TEMP at once or, at the latest, after the next
    run."""
    label = "the ticket text during the submission"
    for name in ("held-ticket", "release-ticket"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(service.state, name))
    earlier = set(ticket_texts(prefix))
    run = e2e.ToolRun(caseloom_exe, ["-silent", "-email", HELD_ADDRESS, "-ftp"], env)
    held = os.path.join(service.state, "held-ticket")
    deadline = time.monotonic() + RUN_LIMIT_SECONDS
    while not os.path.exists(held) and run.process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    written = [path for path in ticket_texts(prefix) if path not in earlier]
    e2e.check(os.path.exists(held) and written, "%s: the ticket is held with its text in TEMP (%s)" % (label, written))
    e2e.check(kill_the_tool(prefix) > 0, "%s: the tool was there to be ended" % label)
    with contextlib.suppress(subprocess.TimeoutExpired):
        run.wait(RUN_LIMIT_SECONDS)
    open(os.path.join(service.state, "release-ticket"), "w").close()
    code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", "after-ticket@example.com",
                             timeout=RUN_LIMIT_SECONDS)
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "%s: the next run makes its package (got %s %r)" % (label, code, out))
    left = ticket_texts(prefix)
    e2e.check(left == [], "%s: no ticket text is left after the next run (got %s)" % (label, left))


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    if not strace_can_trace():
        print("silent killed writes: skipped (strace is missing or may not trace here)")
        return 77
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-killed-writes-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = e2e.local_appdata(prefix)
        support_ini = os.path.join(local, "Support.ini")
        product_ini = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "velmora5.ini")
        service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
        env = dict(env, **service.environment())
        e2e.import_test_ca(ca_tool, service, env)

        # The user's choice, and a first run that settles every key a run writes once.
        write_support_ini(support_ini, USER_SETTINGS)
        address = "settled@example.com"
        code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", address, timeout=RUN_LIMIT_SECONDS)
        e2e.check(e2e.ended_with(code, out, b"Support file was created"),
                  "a first run makes its package and keeps it (got %s %r)" % (code, out))
        settled = {}
        for path in (support_ini, product_ini):
            with open(path, "rb") as file:
                settled[path] = file.read()
        # (label, the file, which write of a thread is killed, the run's address, its options);
        # the settled address is written by no run, another one first of all.
        rows = (
            ("Support.ini, Email", "Support.ini", 1, "another-address@example.com", ()),
            ("Support.ini, UnsentPackage", "Support.ini", 1, address, ()),
            ("Support.ini, LatestPackage", "Support.ini", 2, address, ()),
            ("velmora5.ini, BetaSupportLastUpload", "velmora5.ini", 1, address, ("-ftp",)),
        )
        for row in rows:
            killed_run(row, caseloom_exe, env, service, support_ini, product_ini, settled)
        killed_while_packing(caseloom_exe, env, service, prefix, os.path.join(local, "VelmoraSupport"))
        killed_right_after_naming(caseloom_exe, env, prefix, os.path.join(local, "VelmoraSupport"))
        killed_while_submitting(caseloom_exe, env, service, prefix)
    print("silent killed writes: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
