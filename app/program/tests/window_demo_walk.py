#!/usr/bin/env python3
"""The window walked as a person would, for `scripts/demo --window` on a machine without a display
(tools/demo_product/run-window-package --walk): the tool opens its window and presses START
itself; once the checks have run, Next; the address and the description are typed into the form;
Generate (Enter); the pages the package passes through; the result page; Finish.
window_driver.exe reads and drives the window from another process, as in the end-to-end walks.

A picture of each page reached, the window alone cut from the screen, is saved as
OUT_DIR/NN-<page>.png and its path printed. Under emulation the painting can lag behind the page,
so a picture is taken again until it shows its page by the walks' own checks (`looks_wrong`, which
window_demo_e2e.py applies to the saved pictures). The pages of the package (generating,
uploading) go by on their own: on a loaded machine one may end before its picture is taken, and
none is saved for it.

Usage: window_demo_walk.py CASELOOM_EXE WINDOW_DRIVER_EXE OUT_DIR EMAIL DESCRIPTION
Runs inside scripts/sandbox, in the demo's prefix ($WINEPREFIX) with the stand-in service's
overrides set; exits with 0 once the window showed its result page and closed."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_page_e2e as first_page  # noqa: E402  (the window, its driver and the first page's look)
import page_walk  # noqa: E402  (the other pages' looks)
import setup_bounds  # noqa: E402  (scripts/, which silent_e2e puts on the path)

PAGES = {0: "checks", 1: "form", 2: "generating", 3: "uploading", 4: "stopping", 5: "finished", 6: "failed"}
EMAIL, DESCRIPTION = "0", "2"  # the driver's numbers of the form's boxes
# The demo product has no anti-virus service, so its status check fails; Wine has no Security
# Center, so the compatibility check passes.
STATUS_FILL, COMPATIBILITY_FILL = first_page.FAILED_FILL, first_page.PASSED_FILL
# A sent package's result page: its folder sentence and File ID, and the thanks asking for it.
SENT_LINES = {"folder": True, "file id": True, "thanks in one line": False}
# Hang detectors, scaled by the machine's pace: a whole package, natively seconds.
PACKAGE_SECONDS = setup_bounds.hang_bound(60)
# How long (natively) a page that stays until the walk goes on is looked at again, while its
# painting lags on a loaded machine (page_walk.wait_for scales it); the pages of the package go by
# on their own.
LOOK_SECONDS = 10


def size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    return tuple(int(part) for part in out.split())


def looks_wrong(page, path):
    """What of the page in the picture at PATH (the window alone) is not as the walks see it: its
    height, the first page's header, band and panels, the other pages' header and band, the
    spinner drawn on pages 2 to 4, and a sent package's lines on the result page."""
    name = PAGES[page]
    width, height = size(path)
    wrong = [] if height == page_walk.HEIGHTS.get(page, height) else ["%s: %d high (got %d)" % (
        name, page_walk.HEIGHTS[page], height)]
    if page == 0:
        return wrong + first_page.first_page_wrong(name, path, 0, 0, width, STATUS_FILL, COMPATIBILITY_FILL)
    if not page_walk.header_and_band(first_page, path, 0, 0, width):
        wrong.append("%s: the header and the white band" % name)
    if page in (2, 3, 4) and len(set(page_walk.spinner_square(first_page, path, 0, 0, width))) <= 1:
        wrong.append("%s: the spinner is drawn" % name)
    if page == 5 and page_walk.painted_lines(first_page, path, 0, 0) != SENT_LINES:
        wrong.append("%s: %s (got %s)" % (name, SENT_LINES, page_walk.painted_lines(first_page, path, 0, 0)))
    return wrong


class Pictures:
    """The pictures of the walk, numbered in the order the pages came."""

    def __init__(self, folder):
        self.folder = folder
        self.paths = []
        os.makedirs(folder, exist_ok=True)

    def take(self, page, shown):
        """Saves a picture of PAGE while the window shows it (SHOWN tells the page it shows now);
        none when the page went by first."""
        path = os.path.join(self.folder, "%02d-%s.png" % (len(self.paths) + 1, PAGES[page]))
        wrong = []
        went_by = []

        def look():
            left, top, width, height = before = place()
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                            "+repage", path], check=True, timeout=setup_bounds.hang_bound(10))
            now = shown()
            # No answer from the driver (a start the emulator held and the sandbox's watch ended),
            # or a window that moved while it was taken, tells nothing of the page: look again.
            if now is None or place() != before:
                return False
            if now != page:
                went_by.append(page)
                return True
            wrong[:] = looks_wrong(page, path)
            return not wrong

        page_walk.wait_for(look, LOOK_SECONDS)
        if went_by:
            os.unlink(path)
            print("demo: the %s page went by before its picture was taken" % PAGES[page], flush=True)
            return
        self.paths.append(path)
        print("demo: picture %s" % path, flush=True)
        for text in wrong:
            print("demo: the picture does not show its page as it should: %s" % text, flush=True)


def place():
    """The window's left, top, width and height as the display has them: asked without starting a
    Wine program (which takes seconds under emulation), so that a short page is not missed."""
    out = subprocess.run(["xdotool", "search", "--name", "^Velmora Caseloom$", "getwindowgeometry", "--shell"],
                         capture_output=True, text=True, timeout=setup_bounds.hang_bound(10)).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values.get(key, 0)) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def window_with_checks_ended(caseloom, driver):
    """The tool's window once its first page's checks have ended, or None. Where 32-bit code is
    emulated on a heavily loaded machine, Wine may fail to make the window at all (the tool logs
    "The window could not be created (code 1400)" and ends): that is the set-up failing, not the
    tool, so the walk says so and starts the tool once more."""
    for attempt in (1, 2):
        window = first_page.Window(caseloom, driver, first_page.in_language(dict(os.environ), "en_US.UTF-8"))
        # The first Wine program to look for a window starts Wine's desktop process, which lives as
        # long as the prefix's server: started by a run of the driver, it would hold that run's
        # output pipe open for good. The first wait holds no pipe. Its bound only ends a hang: the
        # checks end within the tool's own 180 s.
        waiting = subprocess.Popen([first_page.silent_e2e.WINE_RUN, driver, "wait-checks"], env=window.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + first_page.DRIVER_SECONDS
        # The driver cannot see the tool end before its window came; the walk can.
        while waiting.poll() is None and window.process.poll() is None and time.monotonic() < deadline:
            time.sleep(1)
        if waiting.poll() is None:
            waiting.kill()
        if waiting.wait() == 0:
            return window
        ended = window.process.poll()
        window.close()
        if ended is None:
            print("demo: the window's checks did not end")
            return None
        print("demo: BROKEN set-up: the tool ended (exit code %d) before its window showed its checks: Wine "
              "did not make the window%s" % (ended, "; starting it once more" if attempt == 1 else " again"),
              flush=True)
    return None


def walk(caseloom, driver, out, email, description):
    """The walk; whether it reached the result page and the window closed."""
    pictures = Pictures(out)
    window = window_with_checks_ended(caseloom, driver)
    if window is None:
        return False

    def page():
        return next(iter(first_page.records(window.drive("state").stdout)), {}).get("page")

    try:
        pictures.take(0, page)
        window.drive("click", "Next")
        if window.drive("wait-page", "1").returncode != 0:
            print("demo: Next did not show the form")
            return False
        window.drive("set-edit", EMAIL, email)
        window.drive("set-edit", DESCRIPTION, description)
        pictures.take(1, page)
        # Enter on the form is Generate; pressed and waited for in one run of the driver, since
        # the package may be made in a few seconds.
        generating = window.drive("key-to-page", page_walk.ENTER, "2").returncode == 0
        # Each page the package passes through is taken once, when the walk sees it.
        deadline = time.monotonic() + PACKAGE_SECONDS
        taken = {1}
        shown = 2 if generating else page()
        while shown not in (5, 6) and time.monotonic() < deadline:
            if shown in PAGES and shown not in taken:
                pictures.take(shown, page)
                taken.add(shown)
            shown = page()
        if shown not in (5, 6):
            print("demo: the window showed no result within %d s" % PACKAGE_SECONDS)
            return False
        pictures.take(shown, page)
        window.drive("click", "Finish")
        try:
            window.process.wait(timeout=setup_bounds.hang_bound(20))
        except subprocess.TimeoutExpired:
            print("demo: Finish did not close the window")
            return False
        print("demo: the window closed with exit code %d" % window.process.returncode)
        return True
    finally:
        window.close()


def main():
    caseloom, driver, out, email, description = sys.argv[1:6]
    return 0 if walk(caseloom, driver, out, email, description) else 1


if __name__ == "__main__":
    sys.exit(main())
