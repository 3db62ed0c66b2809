#!/usr/bin/env python3
"""The stuck-start watch against stand-in process starts (fake_start.py), with the python
interpreter standing in for the emulator: starts stuck in a fork that never execs are ended and
logged, while a child that exec'd the very same command line and an idle fork that waits on
something else than a futex are left alone.

Runs in a process namespace of its own (entered here, as root, which the sandbox is), so that
the watch sees only the processes of this test.
Usage: check_stuck_start_watch.py"""
import os
import select
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WATCH = os.path.join(HERE, "..", "stuck_start_watch.py")
FAKE = os.path.join(HERE, "fake_start.py")
BOUND_SECONDS = 60    # for anything awaited; a run under load takes a few seconds


def read_line(pipe, what):
    ready, _, _ = select.select([pipe], [], [], BOUND_SECONDS)
    if not ready:
        raise AssertionError("no %s within %d s" % (what, BOUND_SECONDS))
    return pipe.readline().decode().strip()


def await_end(pid):
    """True once PID has exited: its pipe ends close before it has, so EOF alone says too little."""
    try:
        pidfd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        return bool(select.select([pidfd], [], [], BOUND_SECONDS)[0])
    finally:
        os.close(pidfd)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class FakeStart:
    """One fake_start.py run: the caller, and the pid of the child it reports waiting."""

    def __init__(self, mode):
        self.mode = mode
        self.caller = subprocess.Popen([sys.executable, FAKE, mode], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE)
        words = read_line(self.caller.stdout, "start of " + mode).split()
        assert words[0] == "started", words
        self.child = int(words[1])

    def wait_ended(self):
        return read_line(self.caller.stdout, "end of the stuck " + self.mode) == "ended"

    def close(self):
        if alive(self.child):
            os.kill(self.child, 9)
        self.caller.kill()
        self.caller.wait()
        self.caller.stdout.close()


class WatchFixture(unittest.TestCase):
    """A watch with the python interpreter as its emulator, and the fake starts of one test."""

    def start(self, mode):
        start = FakeStart(mode)
        self.addCleanup(start.close)
        return start

    log_name = "stuck-starts.log"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.folder.name, self.log_name)
        self.watch = subprocess.Popen(
            [sys.executable, WATCH, "--emulator", os.path.realpath(sys.executable), "--log", self.log,
             "--stuck-seconds", "1", "--interval", "0.1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def tearDown(self):
        self.watch.kill()
        self.watch.wait()
        self.watch.stderr.close()
        self.folder.cleanup()

    def stop_watch(self):
        self.watch.terminate()
        return self.watch.stderr.read().decode()

    def logged(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()



class StuckStartWatchTest(WatchFixture):
    def test_stuck_starts_are_ended_and_logged_and_genuine_children_kept(self):
        # The genuine children wait first, so the watch has looked at them longer than at any
        # stuck one by the time that one is ended.
        genuine = [self.start(mode) for mode in ("exec-same", "fork-reading")]
        stuck = []
        for mode in ("stuck-child", "stuck-grandchild"):
            start = self.start(mode)
            self.assertTrue(start.wait_ended(), mode)
            self.assertTrue(await_end(start.child), mode)
            stuck.append(start)
        for start in genuine:
            self.assertTrue(alive(start.child), start.mode + " was ended")

        told = self.stop_watch()
        lines = self.logged()
        self.assertEqual(len(lines), len(stuck), lines)
        for start, line in zip(stuck, lines):
            self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ stuck-start-watch: ended pid %d, " % start.child)
            self.assertTrue(line.endswith(" %s %s" % (FAKE, start.mode)), line)
            self.assertIn(line, told)


class UnwritableLogTest(WatchFixture):
    """A log that cannot be written (a full disk, a folder gone) must not end the watch: every
    stuck start is still ended and told on standard error."""
    log_name = "missing-folder/stuck-starts.log"

    def test_stuck_starts_are_ended_and_told_without_a_log(self):
        for mode in ("stuck-child", "stuck-grandchild"):
            start = self.start(mode)
            self.assertTrue(start.wait_ended(), mode)
            self.assertTrue(await_end(start.child), mode)
        told = self.stop_watch()
        self.assertEqual(told.count("stuck-start-watch: ended pid"), 2, told)
        self.assertEqual(told.count("stuck-start-watch: cannot log to"), 2, told)


def in_own_process_namespace():
    if os.getpid() != 1:
        os.execvp("unshare", ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "--",
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


if __name__ == "__main__":
    in_own_process_namespace()
    unittest.main(verbosity=2)
