#!/usr/bin/env python3
"""Ends process starts that hang inside QEMU's user-mode emulator, so that nothing waits on them.

Where 32-bit programs run through qemu-i386, a Wine process that starts another forks, and under
load the forked child can stay inside the emulator for good: it never execs, its threads wait on
a futex, and the process that asked for it waits in CreateProcessW forever. Once that child is
ended, CreateProcessW fails at once and the program goes on.

A process is taken for such a child only while all of this holds for --stuck-seconds on end:
  - it runs the emulator (its /proc/PID/exe);
  - it is an unchanged fork of an older process of the emulator: the same command line and the
    same auxiliary vector, which the kernel builds anew on every exec (its addresses are
    randomised), so only a fork that never exec'd shares it with its origin. Without address
    randomisation (randomize_va_space 0, or setarch -R) two starts of one command line share it
    too; there only a process whose parent is its origin is taken. Once taken for such a fork, a
    process stays one after its origin has ended (its caller gave up the start), until it execs;
  - every one of its threads waits on a futex, and it uses no processor time.
A genuine start matches the fork test only for the milliseconds until its exec. Each process
ended is logged (time, pid, command line) to the log file and to standard error.

Usage: stuck_start_watch.py --emulator PATH --log FILE [--stuck-seconds S] [--interval S]
Runs until it is ended (the sandbox ends it with itself)."""
import argparse
import collections
import datetime
import os
import signal
import sys
import time

ADDR_NO_RANDOMIZE = 0x0040000    # the personality flag of setarch -R


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Process:
    """What one look at /proc/PID tells about a process of the emulator."""

    def __init__(self, pid, exe):
        self.pid = pid
        self.exe = exe
        self.cmdline = read_bytes("/proc/%d/cmdline" % pid)
        self.auxv = read_bytes("/proc/%d/auxv" % pid)
        stat = read_bytes("/proc/%d/stat" % pid)
        fields = stat[stat.rindex(b")") + 2:].split() if stat else []
        # Fields after the name: state is field 3 of stat(5), ppid 4, utime 14, stime 15, starttime 22.
        self.parent = int(fields[1]) if len(fields) > 1 else None
        self.start = int(fields[19]) if len(fields) > 19 else None
        self.cpu = int(fields[11]) + int(fields[12]) if len(fields) > 12 else None
        self.threads = thread_waits(pid)
        personality = read_bytes("/proc/%d/personality" % pid)
        self.personality = int(personality, 16) if personality else None

    @property
    def readable(self):
        return None not in (self.cmdline, self.auxv, self.start, self.cpu) and bool(self.cmdline)

    def layout_randomised(self, system_randomises):
        """Whether its addresses were randomised at its exec; unknown counts as not."""
        return (system_randomises and self.personality is not None
                and not self.personality & ADDR_NO_RANDOMIZE)

    @property
    def all_on_futex(self):
        return bool(self.threads) and all(b"futex" in wait for wait in self.threads)

    @property
    def identity(self):
        return (self.pid, self.start)

    @property
    def origin_key(self):
        return (self.exe, self.cmdline, self.auxv)

    def command_text(self):
        return self.cmdline.rstrip(b"\0").replace(b"\0", b" ").decode("utf-8", "replace")


def thread_waits(pid):
    """The kernel function each thread sleeps in (wchan), e.g. b"futex_do_wait"."""
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []
    waits = [read_bytes("/proc/%d/task/%s/wchan" % (pid, tid)) for tid in tids]
    return [] if None in waits else waits


def emulator_processes(emulator):
    processes = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % name)
        except OSError:
            continue
        if exe == emulator:
            process = Process(int(name), exe)
            if process.readable:
                processes.append(process)
    return processes


def system_randomises():
    """Whether the kernel randomises the addresses of the programs it starts."""
    setting = read_bytes("/proc/sys/kernel/randomize_va_space")
    return setting is not None and setting.strip() != b"0"


def unexeced_forks(processes, randomising):
    """The processes that share the command line and auxiliary vector of an older one; where that
    vector is not randomised, of their parent."""
    alike = collections.defaultdict(list)
    for process in processes:
        alike[process.origin_key].append(process)
    forks = []
    for group in alike.values():
        oldest = min(group, key=lambda p: (p.start, p.pid))
        pids = {p.pid for p in group}
        forks += [p for p in group
                  if (p is not oldest and p.layout_randomised(randomising)) or p.parent in pids]
    return forks


class Watch:
    def __init__(self, emulator, log_path, stuck_seconds):
        self.emulator = emulator
        self.log_path = log_path
        self.stuck_seconds = stuck_seconds
        self.forks = {}       # identity -> origin_key, of each live process once seen as a fork
        self.suspects = {}    # identity -> (first seen stuck, processor time then)

    def scan(self, now):
        processes = emulator_processes(self.emulator)
        # A fork whose caller gave up the start and ended has no origin left to match, yet it is
        # as stuck as before and still holds what its caller shared (the pipes of its output).
        # Its exec (a new command line or auxiliary vector) ends this.
        seen_now = {p.identity for p in unexeced_forks(processes, system_randomises())}
        self.forks = {p.identity: p.origin_key for p in processes
                      if p.identity in seen_now or self.forks.get(p.identity) == p.origin_key}
        suspects = {}
        for process in processes:
            if process.identity not in self.forks or not process.all_on_futex:
                continue
            since, cpu = self.suspects.get(process.identity, (now, process.cpu))
            if cpu != process.cpu:
                continue
            if now - since >= self.stuck_seconds:
                self.end(process, now - since)
            else:
                suspects[process.identity] = (since, cpu)
        self.suspects = suspects

    def end(self, process, stuck_for):
        # Ended between the kill and the log line, the watch would hide what it did.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        try:
            self.kill_and_log(process, stuck_for)
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})

    def kill_and_log(self, process, stuck_for):
        try:
            pidfd = os.pidfd_open(process.pid)
        except OSError:
            return    # gone meanwhile
        try:
            # The pid is held now: make sure it still names the process that was watched.
            if Process(process.pid, process.exe).identity != process.identity:
                return
            signal.pidfd_send_signal(pidfd, signal.SIGKILL)
        except OSError:
            return
        finally:
            os.close(pidfd)
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        line = ("%s stuck-start-watch: ended pid %d, a process start stuck in the emulator for %.0f s "
                "(%d threads on a futex): %s" % (stamp, process.pid, stuck_for, len(process.threads),
                                                 process.command_text()))
        print(line, file=sys.stderr, flush=True)
        try:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(line + "\n")
        except OSError as error:
            # A full disk must not end the watch: the next stuck start would hold its caller.
            print("stuck-start-watch: cannot log to %s: %s" % (self.log_path, error), file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--emulator", required=True, help="the emulator's path (binfmt_misc interpreter)")
    parser.add_argument("--log", required=True, help="file to which each process ended is appended")
    parser.add_argument("--stuck-seconds", type=float, default=5.0)
    parser.add_argument("--interval", type=float, default=0.5)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    watch = Watch(os.path.realpath(args.emulator), args.log, args.stuck_seconds)
    while True:
        watch.scan(time.monotonic())
        time.sleep(args.interval)


if __name__ == "__main__":
    main()
