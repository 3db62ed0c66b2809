"""A test prefix's Wine desktop, started once and kept, as a Windows machine's desktop is there
before any program starts (desktop_keeper.exe does the Windows side).

Wine starts its desktop process for the first window a program makes and waits only 10 s for it.
A busy machine emulating 32-bit code can outlast that, and the sandbox's watch ends starts stuck
in the emulator: every window of the prefix is then refused (the tool ends with 1400) until the
desktop closes, which Wine does a second after its last program has ended. So a tool run could
fail for the set-up's sake, and every run would pay the desktop's start.

    desktop_keeper.keep(env)             # after the prefix's server was started
    desktop_keeper.restart_server(env)   # the server and all its programs ended, started again
    desktop_keeper.end_server(env)       # the keeper, the server and its programs ended

Callers put scripts/ on sys.path (setup_bounds) and set CASELOOM_BUILD_DIR, or
CASELOOM_DESKTOP_KEEPER to the program.
"""
import os
import subprocess
import tempfile
import time

import setup_bounds

KEEPER = os.environ.get("CASELOOM_DESKTOP_KEEPER") or \
    os.path.join(os.environ.get("CASELOOM_BUILD_DIR", ""), "tools", "desktop_keeper", "desktop_keeper.exe")
SETUP_SECONDS = setup_bounds.SETUP_STEP_SECONDS
# By prefix, the keeper that runs there.
keepers = {}


def keep(env, launcher=()):
    """Starts the prefix's desktop and keeps it until end() or the end of the prefix's server. A
    refused start is tried again on a new server (started through launcher) until the setup bound;
    each try probes in a new process, as one refused keeps no display driver."""
    deadline = time.monotonic() + SETUP_SECONDS
    while True:
        keepers[env["WINEPREFIX"]] = subprocess.Popen(
            ["wine", KEEPER, "keep"], env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        said = probe(env, max(1, deadline - time.monotonic()))
        if said.startswith(b"ready"):
            return
        if time.monotonic() >= deadline:
            raise RuntimeError("the prefix's desktop did not start within %d s (%r)" % (SETUP_SECONDS, said))
        print("the prefix's desktop refused a window (%r): its server is started again" % said.strip(), flush=True)
        restart_server(env, launcher)


def probe(env, timeout):
    """What a new program of the prefix says of a top-level window: b"ready", or b"refused N"."""
    # A file, not a pipe: a desktop process the probe starts would hold a pipe open.
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", KEEPER, "probe"], env=env, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        return out.read().strip()


def end(env):
    """Ends the prefix's keeper, if one runs; the desktop closes once its last program has ended."""
    keeper = keepers.pop(env["WINEPREFIX"], None)
    if keeper is None:
        return
    keeper.stdin.close()
    try:
        keeper.wait(timeout=SETUP_SECONDS)
    except subprocess.TimeoutExpired:
        keeper.kill()
        keeper.wait()


def end_server(env):
    """The prefix's keeper, server and all its programs ended."""
    end(env)
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=SETUP_SECONDS)


def restart_server(env, launcher=()):
    """The prefix's server ended with all its programs, and started again through launcher, kept
    running; no desktop is kept then."""
    end_server(env)
    subprocess.run([*launcher, "wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, timeout=SETUP_SECONDS)
