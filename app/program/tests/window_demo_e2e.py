#!/usr/bin/env python3
"""`scripts/demo --window` on a machine without a display, end to end: runs
tools/demo_product/run-window-package --walk as the demo does (a fresh prefix with the demo
product, the stand-in support service) and checks that the walk reached the result page, that it
printed the path of each picture and the silent demo's lines (the result, the package and what
the service stored), and that each picture shows its page in the order of the walk, by the walks'
own checks (window_demo_walk.looks_wrong).

Usage: window_demo_e2e.py CASELOOM_EXE WINDOW_DRIVER_EXE FAKE_MSINFO32_EXE
Runs inside scripts/sandbox (entered when needed)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
BUILD = os.environ["CASELOOM_BUILD_DIR"]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_demo_walk  # noqa: E402
import setup_bounds  # noqa: E402  (scripts/, which window_demo_walk's imports put on the path)
from own_display import own_display  # noqa: E402

# The pages of the walk in their order; those of the package go by on their own and may end
# before the walk sees them.
PAGES = ["checks", "form", "generating", "uploading", "finished"]
HELD = ["checks", "form", "finished"]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


def main():
    caseloom, driver, fake_msinfo32 = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="caseloom-window-demo-")
    try:
        out = os.path.join(work, "packages")
        run = subprocess.run([os.path.join(SOURCE, "tools", "demo_product", "run-window-package"), "--walk", driver,
                              caseloom, os.path.join(work, "prefix"), out],
                             env=dict(os.environ, CASELOOM_FAKE_MSINFO32=fake_msinfo32), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True,
                             # A fresh prefix and the product's install (set-up steps), then the walk.
                             timeout=4 * setup_bounds.SETUP_STEP_SECONDS + setup_bounds.hang_bound(300))
        print(run.stdout, run.stderr[-2000:])
        check(run.returncode == 0, "the demo's walk ends with 0 (got %d)" % run.returncode)

        folder = os.path.join(out, "window")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        printed = re.findall(r"^demo: picture (.*)$", run.stdout, re.M)
        check(printed == [os.path.join(folder, name) for name in names],
              "the demo prints the path of each picture it saved (%s, got %s)" % (names, printed))
        pages = [re.sub(r"^\d\d-|\.png$", "", name) for name in names]
        check(set(HELD) <= set(pages) and pages == [page for page in PAGES if page in pages] and
              names == ["%02d-%s.png" % (number, page) for number, page in enumerate(pages, 1)],
              "a picture of each page, numbered in the walk's order (got %s)" % names)
        number_of = {name: number for number, name in window_demo_walk.PAGES.items()}
        for name, page in zip(names, pages):
            if page in number_of:
                wrong = window_demo_walk.looks_wrong(number_of[page], os.path.join(folder, name))
                check(not wrong, "%s shows its page (%s)" % (name, wrong))

        check(re.search(r"^demo: result: the package ended with code 0, End \(success\)$", run.stdout, re.M),
              "the demo prints the package's result")
        # Wine's server kills a process that has ended for Windows but still tears down on Linux,
        # which under emulation on a loaded machine ends the window's run with SIGKILL.
        check(re.search(r"^demo: the window closed with exit code (0|-9)$", run.stdout, re.M),
              "the demo prints the window's exit code")
        copied = re.search(r"^demo: copied to (.*\.zip)$", run.stdout, re.M)
        check(copied and os.path.isfile(copied.group(1)), "the demo copies the package out")
        for stored in ("ticket", "package"):
            check(re.search(r"^demo: the service stored %s %s" % (stored, re.escape(os.path.join(out, "service"))),
                            run.stdout, re.M), "the demo prints where the service stored the %s" % stored)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("window demo end to end: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if os.environ.get("CASELOOM_SANDBOX_NETNS") != os.readlink("/proc/self/ns/net"):
        os.execv(os.path.join(SOURCE, "scripts", "sandbox"),
                 [os.path.join(SOURCE, "scripts", "sandbox"), BUILD, sys.executable, *sys.argv])
    with own_display():
        code = main()
    sys.exit(code)
