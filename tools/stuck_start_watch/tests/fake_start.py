#!/usr/bin/env python3
"""Stand-ins for process starts, as the stuck-start watch sees them.

Usage: fake_start.py MODE
  stuck-child       forks; the child never execs and waits on a futex for good; this process
                    waits for it, as a caller waits in a process start
  stuck-grandchild  forks twice, as Wine starts a process; the middle one leaves at once, the
                    grandchild never execs and waits on a futex for good
  exec-same         forks; the child execs this same command line and then waits on a futex
  fork-reading      forks; the child never execs and waits reading a pipe (an idle worker)
  idle              forks nothing and waits on a futex for good itself (a genuine start at rest)
Prints "started PID" once the child (or grandchild) waits, then "ended" when it is gone; idle
prints its own pid.
"""
import os
import sys
import threading

EXECED = "FAKE_START_EXECED"


def wait_on_futex():
    lock = threading.Lock()
    lock.acquire()
    lock.acquire()


def child(report, mode):
    """Runs in the forked child: tells its pid, then waits as the mode says."""
    os.write(report, b"%d\n" % os.getpid())
    if mode == "exec-same":
        os.execve(sys.executable, [sys.executable] + sys.argv, dict(os.environ, **{EXECED: str(report)}))
    if mode == "fork-reading":
        never_written, _ = os.pipe()
        os.read(never_written, 1)
    wait_on_futex()


def main():
    mode = sys.argv[1]
    if EXECED in os.environ:
        wait_on_futex()
    if mode == "idle":
        print("started", os.getpid(), flush=True)
        wait_on_futex()
    report_read, report_write = os.pipe()
    os.set_inheritable(report_write, True)
    pid = os.fork()
    if pid == 0:
        os.close(report_read)
        if mode == "stuck-grandchild" and os.fork() != 0:
            os._exit(0)
        child(report_write, mode)
        os._exit(1)
    os.close(report_write)
    if mode == "stuck-grandchild":
        os.waitpid(pid, 0)
    report = os.fdopen(report_read, "rb")
    print("started", int(report.readline()), flush=True)
    # Every copy of the pipe's writing end is the child's: end of file means it is gone.
    report.read()
    print("ended", flush=True)


if __name__ == "__main__":
    main()
