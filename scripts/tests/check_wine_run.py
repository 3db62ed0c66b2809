#!/usr/bin/env python3
"""scripts/wine-run's verdict on a test executable, as ctest relies on it: a program that failed
is never a pass, also when Wine's server SIGKILLed it as it ended (status 137, its exit code lost)
or when the time limit killed it after a closing line of no failure.

The probe fails outside its one test (see closing_line_probe.cpp). Status 137 comes from a `wine`
first on PATH that runs the probe under the real Wine, passes its output on and ends with 137.
Runs inside the sandbox, as ctest does.
Usage: check_wine_run.py PROBE.exe"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

WINE_RUN = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run")
BOUND_SECONDS = 300
CLOSING_LINE = re.compile(r"^(\d+) passed, (\d+) failed$")
KILLED_AS_IT_ENDED = ('#!/bin/sh\n'
                      '"$CASELOOM_REAL_WINE" "$@"\n'
                      'exit 137\n')
# A program that ended its tests cleanly but does not end: TERM is ignored, so the time limit
# ends it with SIGKILL, status 137 as well.
HANGS_AFTER_PASSING = ("#!/bin/sh\n"
                       "trap '' TERM\n"
                       "echo '1 passed, 0 failed'\n"
                       "exec sleep 600\n")


class WineRunTest(unittest.TestCase):
    probe = None

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def fake_wine(self, script):
        path = os.path.join(self.folder, "wine")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return {"CASELOOM_REAL_WINE": shutil.which("wine"),
                "PATH": self.folder + os.pathsep + os.environ["PATH"]}

    def wine_run(self, env, program):
        run = subprocess.run([WINE_RUN, program], env={**os.environ, **env}, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=BOUND_SECONDS)
        return run.returncode, run.stdout.splitlines()

    def test_a_program_that_failed_is_never_a_pass(self):
        # fault, watchdog seconds, whether the program passed
        cases = [("", "", True),
                 ("suite-set-up", "", False),
                 ("environment-set-up", "", False),
                 ("exit-hangs", "3", False)]
        for fault, watchdog, passed in cases:
            for killed_as_it_ended in (False, True):
                with self.subTest(fault=fault, killed_as_it_ended=killed_as_it_ended):
                    env = {"CASELOOM_PROBE_FAULT": fault, "CASELOOM_TEST_WATCHDOG": watchdog or "240"}
                    if killed_as_it_ended:
                        env.update(self.fake_wine(KILLED_AS_IT_ENDED))
                    rc, lines = self.wine_run(env, self.probe)
                    summary = "\n".join(lines)
                    closing = [m for m in map(CLOSING_LINE.match, lines) if m]
                    self.assertEqual(len(closing), 1, summary)
                    if passed:
                        self.assertEqual(rc, 0, summary)
                        self.assertEqual(lines[-1], "1 passed, 0 failed")
                        continue
                    self.assertNotEqual(rc, 0, summary)
                    if killed_as_it_ended:
                        self.assertEqual(rc, 137, summary)
                    if fault == "exit-hangs":
                        self.assertEqual(closing[0].group(0), "1 passed, 0 failed")
                        self.assertTrue(lines[-1].startswith("watchdog: outside a test"), summary)
                    else:
                        self.assertNotEqual(closing[0].group(2), "0", summary)

    def test_a_program_killed_at_its_time_limit_is_no_pass(self):
        env = self.fake_wine(HANGS_AFTER_PASSING)
        env["CASELOOM_WINE_TIMEOUT"] = "1"
        rc, lines = self.wine_run(env, self.probe)
        self.assertEqual(lines, ["1 passed, 0 failed"])
        self.assertEqual(rc, 137)


if __name__ == "__main__":
    WineRunTest.probe = sys.argv.pop(1)
    unittest.main(verbosity=2)
