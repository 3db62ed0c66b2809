#!/usr/bin/env python3
"""Every wait of a test is a hang detector, and this is where its length is set.

A test never asserts a machine's pace: a wait only ends a test (or a set-up step) that hangs, so it
lies far above what the slowest machine that runs the suite needs. Such machines differ by more
than an order of magnitude: where 32-bit code runs through QEMU on a machine that other work keeps
busy, a Wine process start takes seconds instead of a tenth of one. So each bound is written as a
native machine's generous bound and scaled by the pace of the machine the suite runs on, which the
sandbox measures once at its start (scripts/sandbox: the time a small 32-bit Windows program takes
to start and end, against a native machine's) and passes on as CASELOOM_PACE, an integer of at
least 1. The load may still grow during the run (ctest starts tests beside each other), hence the
margin on top. No wait exceeds an hour, the most a CI run could still use.

Python tests import it (sys.path gets scripts/; `import setup_bounds`):
    setup_bounds.hang_bound(30)        # seconds: 30 s natively, scaled by pace and margin
    setup_bounds.SETUP_STEP_SECONDS    # one set-up step (wineboot, a stand-in's start, ...)
Shell scripts read the same values:
    eval "$(python3 scripts/setup_bounds.py --shell)"   # sets SETUP_STEP_SECONDS
    python3 scripts/setup_bounds.py 30                  # prints hang_bound(30)
The C++ tests' twin is testing/hang_bound.h; the two hold the same numbers.
"""
import math
import os
import sys

# How much slower the load may make the machine after the pace was measured.
LOAD_MARGIN = 3
# The pace assumed before it is measured (the sandbox's own start: its display, the prefix's
# creation, the measurement itself): that of the slowest machine the suite is run on.
UNMEASURED_PACE = 20
# A native machine's generous bound for one set-up step: one process or one wait, such as
# wineboot making a prefix, the demo product's install, a stand-in's or an Xvfb's start.
SETUP_STEP_NATIVE_SECONDS = 200
# No wait lasts longer: a CI run has 90 minutes in all, so a longer wait would never end a hang.
LONGEST_SECONDS = 3600
# The native time the sandbox's measured program (a 32-bit Windows program that only starts and
# ends, with the prefix's wineserver running) is held against.
NATIVE_START_SECONDS = 0.25


def pace():
    """The measured pace (CASELOOM_PACE), or the slowest machine's before it is measured."""
    text = os.environ.get("CASELOOM_PACE", "")
    return max(1, int(text)) if text.isdigit() else UNMEASURED_PACE


def pace_of(start_seconds):
    """The pace of a machine whose measured program took start_seconds: 1 at native speed."""
    return max(1, math.ceil(start_seconds / NATIVE_START_SECONDS))


def hang_bound(native_seconds):
    """A wait that only ends a hang: a native machine's generous bound, scaled for this machine."""
    return min(native_seconds * pace() * LOAD_MARGIN, max(native_seconds, LONGEST_SECONDS))


SETUP_STEP_SECONDS = int(hang_bound(SETUP_STEP_NATIVE_SECONDS))


def main(argv):
    if argv == ["--shell"]:
        print(f"SETUP_STEP_SECONDS={SETUP_STEP_SECONDS}")
    elif len(argv) == 2 and argv[0] == "--pace-of":
        print(pace_of(float(argv[1])))
    elif len(argv) == 1:
        print(math.ceil(hang_bound(float(argv[0]))))
    else:
        print("usage: setup_bounds.py --shell | --pace-of SECONDS | NATIVE_SECONDS", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
