#!/usr/bin/env python3
"""The stuck-start watch against stand-in process starts (fake_start.py), with the python
interpreter standing in for the emulator: starts stuck in a fork that never execs are ended and
logged, also once their caller has given up, while a child that exec'd the very same command
line, an idle fork that waits on something else than a futex and, without address
randomisation, two starts of one command line are left alone.

Runs in a process namespace of its own (entered here, as root, which the sandbox is), so that
the watch sees only the processes of this test.
Usage: check_stuck_start_watch.py"""
import contextlib
import io
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WATCH = os.path.join(HERE, "..", "stuck_start_watch.py")
FAKE = os.path.join(HERE, "fake_start.py")
NO_RANDOMISATION = ("setarch", "-R")

sys.path.insert(0, os.path.dirname(WATCH))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import setup_bounds  # noqa: E402
import stuck_start_watch  # noqa: E402  (beside this folder, not installed)

# A hang detector for anything awaited: natively a run takes a fraction of a second.
BOUND_SECONDS = setup_bounds.hang_bound(20)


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


def await_futex_wait(pid):
    """Until every thread of PID sleeps on a futex: nothing tells when a process has gone to
    sleep, so this looks again and again."""
    deadline = time.monotonic() + BOUND_SECONDS
    while True:
        waits = stuck_start_watch.thread_waits(pid)
        if waits and all(b"futex" in wait for wait in waits):
            return
        if time.monotonic() > deadline:
            raise AssertionError("pid %d does not wait on a futex within %d s" % (pid, BOUND_SECONDS))
        time.sleep(0.01)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class FakeStart:
    """One fake_start.py run: the caller, and the pid of the child it reports waiting."""

    def __init__(self, mode, prefix=()):
        self.mode = mode
        self.caller = subprocess.Popen([*prefix, sys.executable, FAKE, mode], stdin=subprocess.DEVNULL,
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


class FakeStartsTest(unittest.TestCase):
    """The fake starts of one test, and the watch's log."""

    def start(self, mode, prefix=()):
        start = FakeStart(mode, prefix)
        self.addCleanup(start.close)
        return start

    def logged(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()


class WatchFixture(FakeStartsTest):
    """A watch with the python interpreter as its emulator, and the fake starts of one test."""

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


class ClockedWatchTest(FakeStartsTest):
    """The watch's scans made here, on a clock of this test's own: what the watch has seen by
    when is then known, with no wait on its interval."""
    stuck_seconds = 5

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.log = os.path.join(folder.name, "stuck-starts.log")
        self.watch = stuck_start_watch.Watch(os.path.realpath(sys.executable), self.log, self.stuck_seconds)
        self.clock = 0.0
        self.told = io.StringIO()

    def scan(self, later=0.0):
        self.clock += later
        with contextlib.redirect_stderr(self.told):
            self.watch.scan(self.clock)

    def test_a_stuck_start_is_ended_after_its_caller_has_given_up(self):
        start = self.start("stuck-child")
        await_futex_wait(start.child)
        self.scan()    # seen while its caller waits for it
        start.caller.kill()    # the caller gives up the start and ends
        start.caller.wait()
        self.scan()
        self.scan(self.stuck_seconds)
        lines = self.logged()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("ended pid %d," % start.child, lines[0])
        self.assertTrue(await_end(start.child))
        # It held the output pipe its caller shared with it: whoever reads that is free now.
        self.assertEqual(read_line(start.caller.stdout, "end of the caller's output"), "")

    def test_without_address_randomisation_only_a_child_of_its_origin_is_a_fork(self):
        twins = [self.start("idle", NO_RANDOMISATION) for _ in range(2)]
        stuck = self.start("stuck-child", NO_RANDOMISATION)
        for start in twins + [stuck]:
            await_futex_wait(start.child)
        vectors = [stuck_start_watch.read_bytes("/proc/%d/auxv" % twin.child) for twin in twins]
        self.assertEqual(vectors[0], vectors[1], "the twins differ: this test would show nothing")
        self.scan()
        self.scan(self.stuck_seconds)
        lines = self.logged()
        self.assertEqual(len(lines), 1, lines)
        # A fork's parent is its origin: one stuck there is ended all the same.
        self.assertIn("ended pid %d," % stuck.child, lines[0])
        for twin in twins:
            self.assertTrue(alive(twin.child))


def in_own_process_namespace():
    if os.getpid() != 1:
        os.execvp("unshare", ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "--",
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


if __name__ == "__main__":
    in_own_process_namespace()
    unittest.main(verbosity=2)
