"""A display of the test's own. ctest runs the window tests side by side inside one sandbox, whose
Xvfb they would otherwise share: one test's window could lie over the other's in a screenshot,
answer the other's search for the window by its title, or take its keys."""
import contextlib
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
import setup_bounds  # noqa: E402

ATTEMPTS = 5
# As scripts/sandbox starts its own (see there): no lock files, and no reset between clients.
SCREEN = "1024x768x24"
XVFB_OPTIONS = ["-nolisten", "tcp", "-nolock", "-noreset"]


def start_xvfb(screen):
    """An Xvfb and its display's number, or None for the number when it ended without one."""
    ready, told = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", screen, *XVFB_OPTIONS],
                            pass_fds=(told,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(told)
    try:
        number = read_line(ready, time.monotonic() + setup_bounds.SETUP_STEP_SECONDS)
    finally:
        os.close(ready)
    if number is not None and number.isdigit():
        return xvfb, number
    stop(xvfb)
    return xvfb, None


def read_line(pipe, deadline):
    """The first line written to PIPE before DEADLINE, without its end, or None. Xvfb writes its
    display's number and then the line's end in two writes, and ends when the second one finds the
    pipe closed: the pipe stays open until the whole line has come."""
    got = b""
    while not got.endswith(b"\n"):
        readable, _, _ = select.select([pipe], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(pipe, 64) if readable else b""
        if not chunk:
            return None
        got += chunk
    return got.decode().strip()


def stop(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(timeout=setup_bounds.hang_bound(10))
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


@contextlib.contextmanager
def own_display(screen=SCREEN):
    """Starts an Xvfb of its own with a screen of that size and depth and points DISPLAY at it (for
    the Wine prefixes started inside the block); the server ends with the block."""
    for _ in range(ATTEMPTS):
        xvfb, number = start_xvfb(screen)
        if number is not None:
            break
    else:
        raise RuntimeError("Xvfb did not start a display of the test's own")
    before = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = ":" + number
    try:
        yield os.environ["DISPLAY"]
    finally:
        if before is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = before
        stop(xvfb)
