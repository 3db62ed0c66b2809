#!/usr/bin/env python3
"""scripts/sandbox as its callers rely on it: the command's exit code comes back, nothing the
command started outlives the sandbox (whether it ends or is killed), where 32-bit code runs
through QEMU the stuck-start watch runs inside it, and a second sandbox on the same build folder
says at once that it waits for the first and runs once that one has ended.

Enters a sandbox of its own (also from inside one) on a build folder of its own,
BUILD/sandbox-check, whose Wine prefix is made on the first run and kept.
Usage: check_sandbox.py"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

SANDBOX = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "sandbox")
FOLDER = os.path.join(os.environ["CASELOOM_BUILD_DIR"], "sandbox-check")
EMULATOR = "/proc/sys/fs/binfmt_misc/qemu-i386"
# Hang detectors: for the sandbox's start (the first run makes a Wine prefix, a few set-up steps),
# and for a process's end once the sandbox is killed (at once natively).
BOUND_SECONDS = 4 * setup_bounds.SETUP_STEP_SECONDS
END_BOUND_SECONDS = setup_bounds.hang_bound(20)
# Started in the background by the command, which goes on once it runs; MARKER makes it
# findable from here.
BACKGROUND = ("read -r _ < <(python3 -c 'import time; print(\"ready\", flush=True); time.sleep(86400)' "
              "MARKER 2>/dev/null)\n")


def watch_expected():
    try:
        with open(EMULATOR) as f:
            return f.readline().strip() == "enabled"
    except OSError:
        return False


def pids_with(marker):
    pids = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    pids.append(int(name))
        except (OSError, ValueError):
            continue
    return pids


def sandbox(script, marker, stderr=None):
    """Starts bash with SCRIPT in a new sandbox (never the one this test may run in)."""
    os.makedirs(FOLDER, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k != "CASELOOM_SANDBOX_NETNS"}
    return subprocess.Popen([SANDBOX, FOLDER, "bash", "-c", script.replace("MARKER", marker)],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)


def end(run):
    """Kills the sandbox (which shares this test's standard error, unless it has its own pipe)
    and waits for it."""
    run.kill()
    run.wait()
    run.stdout.close()
    if run.stderr:
        run.stderr.close()


class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.marker = "caseloom-sandbox-check-" + uuid.uuid4().hex
        self.addCleanup(self.end_leftovers)

    def end_leftovers(self):
        for pid in pids_with(self.marker):
            os.kill(pid, signal.SIGKILL)

    def assert_all_ended(self, pids):
        """Awaits the end of each process (a pidfd turns readable when it has ended)."""
        for pid in pids:
            try:
                pidfd = os.pidfd_open(pid)
            except ProcessLookupError:
                continue
            try:
                ready, _, _ = select.select([pidfd], [], [], END_BOUND_SECONDS)
            finally:
                os.close(pidfd)
            self.assertTrue(ready, "process %d outlived the sandbox" % pid)

    def test_exit_code_comes_back_and_nothing_outlives_the_sandbox(self):
        script = BACKGROUND + (
            # The pattern is written so that it does not match this script's own command line.
            "grep -qs 'stuck_start_watch[.]py' /proc/[0-9]*/cmdline && echo watch running || echo no watch\n"
            "exit 7\n")
        run = sandbox(script, self.marker)
        self.addCleanup(end, run)
        out, _ = run.communicate(timeout=BOUND_SECONDS)
        self.assertEqual(run.returncode, 7)
        self.assertEqual(out.decode().strip(), "watch running" if watch_expected() else "no watch")
        self.assertEqual(pids_with(self.marker), [], "the background process outlived the sandbox")

    def test_nothing_outlives_a_killed_sandbox(self):
        run = sandbox(BACKGROUND + "echo ready\nexec sleep 86400\n", self.marker)
        self.addCleanup(end, run)
        ready, _, _ = select.select([run.stdout], [], [], BOUND_SECONDS)
        self.assertTrue(ready and run.stdout.readline() == b"ready\n")
        left = pids_with(self.marker)
        self.assertEqual(len(left), 1)
        run.kill()
        self.assert_all_ended(left)

    def test_a_second_sandbox_on_the_folder_says_at_once_that_it_waits(self):
        gate = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, gate)
        release = os.path.join(gate, "release")
        os.mkfifo(release)
        self.addCleanup(os.remove, release)
        first = sandbox("echo ready\nread -r _ < %s\necho first ended\n" % release, self.marker)
        self.addCleanup(end, first)
        ready, _, _ = select.select([first.stdout], [], [], BOUND_SECONDS)
        self.assertTrue(ready and first.stdout.readline() == b"ready\n")

        second = sandbox("echo second ran\n", self.marker, stderr=subprocess.PIPE)
        self.addCleanup(end, second)
        told, _, _ = select.select([second.stderr], [], [], setup_bounds.hang_bound(30))
        self.assertTrue(told, "the second sandbox said nothing")
        line = second.stderr.readline().decode()
        self.assertIn("waiting", line)
        self.assertIn(FOLDER, line)
        # Told while it waits: nothing of its command has run, and it has not given up.
        ran, _, _ = select.select([second.stdout], [], [], 0)
        self.assertFalse(ran, "the second sandbox ran beside the first")
        self.assertIsNone(second.poll())

        with open(release, "w") as f:
            f.write("go\n")
        ended, _, _ = select.select([first.stdout], [], [], setup_bounds.hang_bound(30))
        self.assertTrue(ended and first.stdout.readline() == b"first ended\n")
        out, _ = second.communicate(timeout=BOUND_SECONDS)
        self.assertEqual(out, b"second ran\n")
        self.assertEqual(second.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
