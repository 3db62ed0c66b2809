"""A display of the test's own. ctest runs the window tests side by side inside one sandbox, whose
Xvfb they would otherwise share: one test's window could lie over the other's in a screenshot,
answer the other's search for the window by its title, or take its keys."""
import contextlib
import os
import select
import subprocess

ATTEMPTS = 5


def start_xvfb():
    """An Xvfb and its display's number, or None for the number when it ended without one:
    Xvfbs of other sandboxes starting at the same time see its lock file as stale."""
    ready, told = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(told,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(told)
    try:
        # Xvfb writes the number once it accepts clients; an Xvfb that ends closes the pipe.
        readable, _, _ = select.select([ready], [], [], 60)
        number = os.read(ready, 64).decode().strip() if readable else ""
    finally:
        os.close(ready)
    if number.isdigit():
        return xvfb, number
    stop(xvfb)
    return xvfb, None


def stop(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(timeout=30)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


@contextlib.contextmanager
def own_display():
    """Starts an Xvfb of its own and points DISPLAY at it (for the Wine prefixes started inside
    the block); the server ends with the block."""
    for _ in range(ATTEMPTS):
        xvfb, number = start_xvfb()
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
