"""A display of the test's own. ctest runs the window tests side by side inside one sandbox, whose
Xvfb they would otherwise share: one test's window could lie over the other's in a screenshot,
answer the other's search for the window by its title, or take its keys."""
import contextlib
import os
import select
import subprocess


@contextlib.contextmanager
def own_display():
    """Starts an Xvfb of its own and points DISPLAY at it (for the Wine prefixes started inside
    the block); the server ends with the block."""
    ready, told = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(told,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(told)
    before = os.environ.get("DISPLAY")
    try:
        # Xvfb writes its display's number once it accepts clients; an Xvfb that dies closes the pipe.
        readable, _, _ = select.select([ready], [], [], 60)
        number = os.read(ready, 64).decode().strip() if readable else ""
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start a display of the test's own")
        os.environ["DISPLAY"] = ":" + number
        yield os.environ["DISPLAY"]
    finally:
        os.close(ready)
        if before is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = before
        xvfb.terminate()
        try:
            xvfb.wait(timeout=30)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
