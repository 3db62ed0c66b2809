#!/usr/bin/env python3
"""scripts/wine-run's verdict on a Windows program, as ctest and the script tests rely on it: the
program's Windows exit code. A program that ended for Windows with 0 passes also when Wine's
server SIGKILLed it as it ended (Linux status 137); a program that failed or crashed, one whose
launcher was killed before the program ended, one the time limit killed after its last line, and
a test executable that ended with 0 but without its closing line are never a pass.

The probe fails outside its one test, or in its exit-time code after its closing line (see
closing_line_probe.cpp); the plain probe exits with a code or crashes (exit_code_probe.cpp).
Status 137 comes from a `wine` first on PATH that runs the probe under the real Wine, passes its
output on and ends with 137, or that ends with 137 at once, before the probe has even started.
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

WINE_RUN = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run")
BOUND_SECONDS = 300
CLOSING_LINE = re.compile(r"^(\d+) passed, (\d+) failed$")
# test_main.cpp's line after every exit-time handler and static destructor of a program whose
# main returned 0.
ENDED_CLEANLY = "exit-time code finished, exit code 0"
KILLED_AS_IT_ENDED = ('#!/bin/sh\n'
                      '"$CASELOOM_REAL_WINE" "$@"\n'
                      'exit 137\n')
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
                       "exec sleep 600\n")


class WineRunTest(unittest.TestCase):
    probe = None
    exit_code_probe = None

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

    def wine_run(self, env, program, *arguments):
        run = subprocess.run([WINE_RUN, program, *arguments], env={**os.environ, **env}, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=BOUND_SECONDS)
        return run.returncode, run.stdout.splitlines()

    def test_a_program_that_failed_is_never_a_pass(self):
        # fault, watchdog seconds, the probe's exit code, its last lines from the closing line on
        cases = [("", "", 0, ["1 passed, 0 failed", ENDED_CLEANLY]),
                 ("suite-set-up", "", 1, ["0 passed, 1 failed", "exit-time code finished, exit code 1"]),
                 ("environment-set-up", "", 1, ["0 passed, 1 failed", "exit-time code finished, exit code 1"]),
                 # The watchdog's time counts again from the closing line; 30 s lies far above what
                 # the probe's own end needs on a loaded machine that emulates 32-bit code.
                 ("exit-hangs", "30", 97, ["1 passed, 0 failed", "watchdog: outside a test ran longer than 30 s"]),
                 # Exit-time code fails after a closing line of no failure.
                 ("atexit-exits", "", 3, ["1 passed, 0 failed"]),
                 ("destructor-aborts", "", 3, ["1 passed, 0 failed"]),
                 ("thread-left-joinable", "", 3, ["1 passed, 0 failed"])]
        for fault, watchdog, code, last_lines in cases:
            for killed_as_it_ended in (False, True):
                with self.subTest(fault=fault, killed_as_it_ended=killed_as_it_ended):
                    env = {"CASELOOM_PROBE_FAULT": fault, "CASELOOM_TEST_WATCHDOG": watchdog or "600"}
                    if killed_as_it_ended:
                        env.update(self.fake_wine(KILLED_AS_IT_ENDED))
                    rc, lines = self.wine_run(env, self.probe)
                    summary = "\n".join(lines)
                    self.assertEqual(len([line for line in lines if CLOSING_LINE.match(line)]), 1, summary)
                    self.assertEqual(lines[-len(last_lines):], last_lines, summary)
                    self.assertEqual(rc, code, summary)

    def test_the_verdict_is_the_windows_exit_code(self):
        # arguments, wine-run's status
        cases = [(("exit", "0"), 0), (("exit", "3"), 3), (("crash",), CODE_ABOVE_A_STATUS)]
        for arguments, status in cases:
            for killed_as_it_ended in (False, True):
                with self.subTest(arguments=arguments, killed_as_it_ended=killed_as_it_ended):
                    env = self.fake_wine(KILLED_AS_IT_ENDED) if killed_as_it_ended else {}
                    rc, lines = self.wine_run(env, self.exit_code_probe, *arguments)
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
            for killed_as_it_ended in (False, True):
                with self.subTest(program=os.path.basename(program), arguments=arguments,
                                  killed_as_it_ended=killed_as_it_ended):
                    env = self.fake_wine(KILLED_AS_IT_ENDED) if killed_as_it_ended else {}
                    env["CASELOOM_CLOSING_LINE"] = "1"
                    rc, lines = self.wine_run(env, program, *arguments)
                    self.assertEqual(rc, status, "\n".join(lines))

    def test_a_program_killed_at_its_time_limit_is_no_pass(self):
        env = self.fake_wine(HANGS_AFTER_PASSING)
        # Long enough for the stand-in to print its lines on a loaded machine before the limit.
        env["CASELOOM_WINE_TIMEOUT"] = "10"
        rc, lines = self.wine_run(env, self.probe)
        self.assertEqual(lines, ["1 passed, 0 failed", ENDED_CLEANLY])
        self.assertEqual(rc, 137)


if __name__ == "__main__":
    WineRunTest.probe = sys.argv.pop(1)
    WineRunTest.exit_code_probe = sys.argv.pop(1)
    unittest.main(verbosity=2)
