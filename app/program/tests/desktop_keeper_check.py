#!/usr/bin/env python3
"""The test prefixes' desktop keeper (tools/desktop_keeper), in a prefix of its own: the desktop
starts once and stays between programs until the keeper ends, then closes; a desktop process
ended at its start (as the sandbox's watch ends a start stuck in the emulator) leaves the prefix
refusing every window, and keep() starts its server again and keeps the next desktop.
Runs in the sandbox (a display). Usage: desktop_keeper_check.py"""
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import silent_e2e as e2e
import desktop_keeper  # (silent_e2e put its folder on the path)

# A hang detector for each awaited event: natively each takes well under a second.
BOUND_SECONDS = e2e.setup_bounds.hang_bound(30)
DESKTOP = b"explorer.exe\0/desktop"


def desktop_processes(prefix):
    return [pid for pid, line in e2e.prefix_command_lines(prefix) if DESKTOP in line.lower()]


def await_condition(condition, what):
    deadline = time.monotonic() + BOUND_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %d s" % (what, BOUND_SECONDS))
        time.sleep(0.1)


def probe(env):
    return desktop_keeper.probe(env, BOUND_SECONDS)


class DesktopKeeperTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="caseloom-desktop-keeper-")
        self.prefix = os.path.join(self.work, "prefix")
        shutil.copytree(e2e.template_prefix(), self.prefix, symlinks=True)
        self.env = e2e.wine_env(self.prefix)
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=e2e.SETUP_SECONDS)

    def tearDown(self):
        desktop_keeper.end_server(self.env)
        shutil.rmtree(self.work, ignore_errors=True)

    def test_desktop_stays_between_programs_until_the_keeper_ends(self):
        desktop_keeper.keep(self.env)
        started = desktop_processes(self.prefix)
        self.assertEqual(len(started), 1, started)
        for _ in range(2):
            self.assertEqual(probe(self.env), b"ready")
            # Wine closes a desktop a second after its last program; nothing marks that it did not.
            time.sleep(3)
            self.assertEqual(desktop_processes(self.prefix), started)
        desktop_keeper.end(self.env)
        await_condition(lambda: not desktop_processes(self.prefix), "the desktop closes after the keeper's end")

    def test_a_desktop_ended_at_its_start_is_started_again(self):
        # As the sandbox's watch ends a process start stuck in the emulator: every desktop process
        # of the prefix is killed as it appears, until keep() gives up on its server.
        restarted = threading.Event()
        restart = desktop_keeper.restart_server

        def restart_seen(env, launcher=()):
            restarted.set()
            restart(env, launcher)

        killed = set()

        def kill_desktop_starts():
            while not restarted.is_set():
                for pid in desktop_processes(self.prefix):
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(int(pid), signal.SIGKILL)
                        killed.add(pid)
                time.sleep(0.02)

        killer = threading.Thread(target=kill_desktop_starts)
        killer.start()
        desktop_keeper.restart_server = restart_seen
        try:
            desktop_keeper.keep(self.env)
        finally:
            desktop_keeper.restart_server = restart
            restarted.set()
            killer.join()
        self.assertTrue(killed, "a desktop start was ended")
        self.assertTrue(restarted.is_set(), "keep() started the server again")
        kept = desktop_processes(self.prefix)
        self.assertEqual(len(kept), 1, kept)
        self.assertNotIn(kept[0], killed)
        self.assertEqual(probe(self.env), b"ready")

if __name__ == "__main__":
    unittest.main(verbosity=2)
