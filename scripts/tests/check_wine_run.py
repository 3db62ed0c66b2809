#!/usr/bin/env python3
"""scripts/wine-run's verdict on a Windows program, as ctest and the script tests rely on it: the
program's Windows exit code. A program that ended for Windows with 0 passes also when Wine's
server SIGKILLed it as it ended (Linux status 137); a program that failed or crashed, one whose
launcher was killed before the program ended, one the time limit killed after its last line, and
a test executable that ended with 0 but without its closing line are never a pass.

The probe fails outside its one test, or in its exit-time code after its closing line (see
closing_line_probe.cpp); the plain probe exits with a code or crashes (exit_code_probe.cpp).
Status 137 comes from a `wine` first on PATH that replays a run of the probe under the real Wine
(its output and the launcher's record of its exit code, kept by a `wine` that passes the real
run through) and ends with 137, or that ends with 137 at once, before the probe has even started:
each case starts the probe once, where a Windows process start costs seconds under emulation.
Runs inside the sandbox, as ctest does.
Usage: check_wine_run.py CLOSING_LINE_PROBE.exe EXIT_CODE_PROBE.exe"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import setup_bounds  # noqa: E402

WINE_RUN = os.path.join(SOURCE, "scripts", "wine-run")
# A hang detector for one run of wine-run: natively a second.
BOUND_SECONDS = setup_bounds.hang_bound(60)
CLOSING_LINE = re.compile(r"^(\d+) passed, (\d+) failed$")
# test_main.cpp's line after every exit-time handler and static destructor of a program whose
# main returned 0.
ENDED_CLEANLY = "exit-time code finished, exit code 0"
# wine-run calls `wine LAUNCHER Z:\RECORD PROGRAM ARGS...`; the launcher writes the program's
# exit code to RECORD once it has ended. KEPT_RUN runs the real Wine so and keeps its output and
# record in CASELOOM_KEPT_RUN; REPLAYED_AND_KILLED gives wine-run the same as a run that Wine's
# server killed as it ended: that output, that record, and status 137.
KEPT_RUN = """#!/usr/bin/env python3
import os, shutil, subprocess, sys
kept = os.environ["CASELOOM_KEPT_RUN"]
record = sys.argv[2][2:].replace("\\\\", "/")
with open(os.path.join(kept, "out"), "wb") as out, open(os.path.join(kept, "err"), "wb") as err:
    status = subprocess.run([os.environ["CASELOOM_REAL_WINE"], *sys.argv[1:]], stdout=out, stderr=err).returncode
if os.path.exists(record):
    shutil.copyfile(record, os.path.join(kept, "record"))
for name, stream in (("out", sys.stdout), ("err", sys.stderr)):
    with open(os.path.join(kept, name), "rb") as file:
        stream.buffer.write(file.read())
sys.exit(status)
"""
REPLAYED_AND_KILLED = """#!/usr/bin/env python3
import os, shutil, sys
kept = os.environ["CASELOOM_KEPT_RUN"]
if os.path.exists(os.path.join(kept, "record")):
    shutil.copyfile(os.path.join(kept, "record"), sys.argv[2][2:].replace("\\\\", "/"))
for name, stream in (("out", sys.stdout), ("err", sys.stderr)):
    with open(os.path.join(kept, name), "rb") as file:
        stream.buffer.write(file.read())
sys.exit(137)
"""
KILLED_BEFORE_IT_ENDED = "#!/bin/sh\nexit 137\n"
# wine-run's status for a Windows exit code above what a Linux status holds (a crash's exception
# code).
CODE_ABOVE_A_STATUS = 255
# A program that ended its tests and its exit-time code cleanly but does not end: TERM is
# ignored, so the time limit ends it with SIGKILL, status 137 as well.
HANGS_AFTER_PASSING = ("#!/bin/sh\n"
                       "trap '' TERM\n"
                       "echo '1 passed, 0 failed'\n"
                       f"echo '{ENDED_CLEANLY}'\n"
                       "exec sleep 86400\n")
# The probe's watchdog in the case whose exit-time code hangs: its time counts again from the end
# of the last test, and it ends the hang after this long. Only the probe's one short test and its
# closing line must come first, so a hang detector for those two steps, not for a whole program.
EXIT_WATCHDOG_SECONDS = setup_bounds.hang_bound(2)


class WineRunTest(unittest.TestCase):
    probe = None
    exit_code_probe = None

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def fake_wine(self, script):
        folder = tempfile.mkdtemp(dir=self.folder)
        path = os.path.join(folder, "wine")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return {"CASELOOM_REAL_WINE": shutil.which("wine"), "CASELOOM_KEPT_RUN": self.folder,
                "PATH": folder + os.pathsep + os.environ["PATH"]}

    def wine_run(self, env, program, *arguments):
        run = subprocess.run([WINE_RUN, program, *arguments], env={**os.environ, **env}, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=BOUND_SECONDS)
        return run.returncode, run.stdout.splitlines()

    def both_ways(self, env, program, *arguments):
        """wine-run's status and lines for the program run under the real Wine, then for the same
        run as if Wine's server had killed it as it ended (status 137): (killed, status, lines)
        twice."""
        real = self.wine_run({**env, **self.fake_wine(KEPT_RUN)}, program, *arguments)
        killed = self.wine_run({**env, **self.fake_wine(REPLAYED_AND_KILLED)}, program, *arguments)
        return [(False, *real), (True, *killed)]

    def test_a_program_that_failed_is_never_a_pass(self):
        # fault, watchdog seconds, the probe's exit code, its last lines from the closing line on
        cases = [("", "", 0, ["1 passed, 0 failed", ENDED_CLEANLY]),
                 ("suite-set-up", "", 1, ["0 passed, 1 failed", "exit-time code finished, exit code 1"]),
                 ("environment-set-up", "", 1, ["0 passed, 1 failed", "exit-time code finished, exit code 1"]),
                 ("exit-hangs", EXIT_WATCHDOG_SECONDS, 97,
                  ["1 passed, 0 failed", "watchdog: outside a test ran longer than %d s" % EXIT_WATCHDOG_SECONDS]),
                 # Exit-time code fails after a closing line of no failure.
                 ("atexit-exits", "", 3, ["1 passed, 0 failed"]),
                 ("destructor-aborts", "", 3, ["1 passed, 0 failed"]),
                 ("thread-left-joinable", "", 3, ["1 passed, 0 failed"])]
        for fault, watchdog, code, last_lines in cases:
            env = {"CASELOOM_PROBE_FAULT": fault, "CASELOOM_TEST_WATCHDOG": str(watchdog or BOUND_SECONDS)}
            for killed_as_it_ended, rc, lines in self.both_ways(env, self.probe):
                with self.subTest(fault=fault, killed_as_it_ended=killed_as_it_ended):
                    summary = "\n".join(lines)
                    self.assertEqual(len([line for line in lines if CLOSING_LINE.match(line)]), 1, summary)
                    self.assertEqual(lines[-len(last_lines):], last_lines, summary)
                    self.assertEqual(rc, code, summary)

    def test_the_verdict_is_the_windows_exit_code(self):
        # arguments, wine-run's status
        cases = [(("exit", "0"), 0), (("exit", "3"), 3), (("crash",), CODE_ABOVE_A_STATUS)]
        for arguments, status in cases:
            for killed_as_it_ended, rc, lines in self.both_ways({}, self.exit_code_probe, *arguments):
                with self.subTest(arguments=arguments, killed_as_it_ended=killed_as_it_ended):
                    self.assertEqual(rc, status, "\n".join(lines))

    def test_a_program_killed_before_it_ended_is_no_pass(self):
        rc, lines = self.wine_run(self.fake_wine(KILLED_BEFORE_IT_ENDED), self.exit_code_probe, "exit", "0")
        self.assertEqual((rc, lines), (137, []))

    def test_a_test_executable_passes_only_with_its_closing_line(self):
        # Wine records 0 for a program that a Linux signal ended before its end, so a test
        # executable whose 0 comes without its closing line did not run its tests to the end.
        # program, arguments, wine-run's status
        cases = [(self.probe, (), 0), (self.exit_code_probe, ("exit", "0"), 1),
                 (self.exit_code_probe, ("exit", "3"), 3)]
        for program, arguments, status in cases:
            for killed_as_it_ended, rc, lines in self.both_ways({"CASELOOM_CLOSING_LINE": "1"}, program, *arguments):
                with self.subTest(program=os.path.basename(program), arguments=arguments,
                                  killed_as_it_ended=killed_as_it_ended):
                    self.assertEqual(rc, status, "\n".join(lines))

    def test_a_program_killed_at_its_time_limit_is_no_pass(self):
        env = self.fake_wine(HANGS_AFTER_PASSING)
        # Long enough for the stand-in to print its lines on a loaded machine before the limit.
        env["CASELOOM_WINE_TIMEOUT"] = str(setup_bounds.hang_bound(2))
        rc, lines = self.wine_run(env, self.probe)
        self.assertEqual(lines, ["1 passed, 0 failed", ENDED_CLEANLY])
        self.assertEqual(rc, 137)


if __name__ == "__main__":
    WineRunTest.probe = sys.argv.pop(1)
    WineRunTest.exit_code_probe = sys.argv.pop(1)
    unittest.main(verbosity=2)
