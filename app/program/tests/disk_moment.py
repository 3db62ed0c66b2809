"""A disk full for a moment while one program of a silent run writes to it, for the disk sweep.

The disk is the run's own small disk (scripts/small-disk), where its TEMP lies. The program is
found among the Linux processes by its command line:
  - an export (reg.exe): it runs freely until its file holds a part of what it will hold, then
    the disk is filled, the export goes on for a while with every write lost, the filler goes, and
    the export goes on to its end, its middle missing. Everything else of the run that writes
    there (the tool itself and the programs whose command lines name the disk) is held with
    SIGSTOP meanwhile, so that the moment meets the export alone, and the tool judges it only
    once the disk has room again;
  - the embedded tool's listing, which the tool writes at once at its end: the disk fills as the
    tool opens the listing's file, and has room again once the tool has closed it.
Each returns what it saw, for the test to prove that the moment came where it had to."""
import os
import select
import signal
import struct
import time

import silent_e2e as e2e
from silent_own_files import (AT_FDCWD, FAN_ALLOW, FAN_CLASS_CONTENT, FAN_CLOEXEC, FAN_EVENT_ON_CHILD, FAN_MARK_ADD,
                              FAN_OPEN_PERM, checked, fanotify_events, libc)

FAN_CLOSE_WRITE = 0x8


def processes(*marks):
    """Linux ids of the processes whose command line holds every mark (compared in lower case)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as file:
                line = file.read().replace(b"\0", b" ").decode("utf-8", "replace").lower()
        except OSError:
            continue
        if all(mark.lower() in line for mark in marks) and "exit_code_launcher" not in line:
            found.append(int(pid))
    return found


def ended(pid):
    """True once the process is gone or a zombie."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as file:
            stat = file.read()
    except OSError:
        return True
    return stat[stat.rindex(b")") + 2:][:1] in (b"Z", b"X")


def cpu_ns(pid):
    """The processor time all threads of the process have used, in nanoseconds."""
    total = 0
    try:
        for thread in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, thread)) as file:
                total += int(file.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return total


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


def fill_through(handle):
    """Writes through the open file until the disk takes no more."""
    for size in (1 << 20, 1 << 16, 1 << 12, 1):
        block = b"\0" * size
        try:
            while os.write(handle, block) > 0:
                pass
        except OSError:
            pass


def fill(disk):
    """A file that takes every byte the disk has left; its path."""
    path = os.path.join(disk, "moment-filler")
    handle = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        fill_through(handle)
    finally:
        os.close(handle)
    return path


def wait_for(condition, deadline, pause=0.0005):
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(pause)
    return True


class HeldRun:
    """The run's other writers on the disk, held while the disk is full: the tool (found by the
    run's address) and every program whose command line names the disk, but the one in question."""

    def __init__(self, disk_windows, email, target):
        self.pids = [pid for pid in set(processes("caseloom.exe", email)) | set(processes(disk_windows))
                     if pid != target]

    def __enter__(self):
        signal_all(self.pids, signal.SIGSTOP)
        return self

    def __exit__(self, *exc):
        signal_all(self.pids, signal.SIGCONT)


def unix_path_in(disk, disk_windows, pid):
    """The last file on the disk that the process's command line names (its output: the tool's
    own file comes before it), as a Linux path."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            arguments = file.read().decode("utf-8", "replace").split("\0")
    except OSError:
        return None
    named = [argument.strip('"') for argument in arguments
             if argument.strip('"').lower().startswith(disk_windows.lower() + "\\")]
    return os.path.join(disk, named[-1][len(disk_windows) + 1:]) if named else None


def export_moment(disk, disk_windows, email, key_mark, expected_bytes, timeout=None):
    """Cuts the middle out of reg.exe's export of the key (key_mark in its command line): the disk
    is full from when the export holds a third of expected_bytes (about what a whole one holds)
    until reg.exe, having filled the last page of its file, has used the processor time in which
    it wrote a tenth of them before. Measured in processor time, the moment does not depend on the
    load of the machine. What it saw: the export's size when the disk filled, when it had room
    again, and at its end. It waits at most timeout (a whole run's hang detector unless given)."""
    deadline = time.monotonic() + (timeout or e2e.run_seconds())
    seen = {"found": False}
    pid = None

    def started():
        nonlocal pid
        found = processes("reg.exe", "export", key_mark, disk_windows)
        pid = found[0] if found else None
        return pid is not None
    if not wait_for(started, deadline, pause=0):
        return seen
    seen["found"] = True
    seen["free_kb"] = os.statvfs(disk).f_bavail * os.statvfs(disk).f_frsize // 1024
    path = None
    begun = None

    def size():
        try:
            return os.path.getsize(path)
        except (OSError, TypeError):
            return 0

    def grown():
        nonlocal path, begun
        path = path or unix_path_in(disk, disk_windows, pid)
        if begun is None and size() > 0:
            begun = cpu_ns(pid)
        return size() >= expected_bytes // 3 or ended(pid)
    wait_for(grown, deadline, pause=0)
    signal_all([pid], signal.SIGSTOP)
    seen["at_fill"] = size()
    if ended(pid) or path is None or begun is None:
        seen["ended_early"] = True
        signal_all([pid], signal.SIGCONT)
        return seen
    per_byte = (cpu_ns(pid) - begun) / max(seen["at_fill"], 1)
    watch = os.open(path, os.O_RDONLY)  # its size stays readable after the tool deletes it
    try:
        with HeldRun(disk_windows, email, pid):
            filler = fill(disk)
            signal_all([pid], signal.SIGCONT)
            # The last page of the file still takes writes; once it is full, every write is lost.
            wait_for(lambda: os.fstat(watch).st_size % 4096 == 0 or ended(pid), deadline, pause=0)
            lost_from = cpu_ns(pid)
            wait_for(lambda: cpu_ns(pid) - lost_from >= per_byte * expected_bytes / 10 or ended(pid), deadline,
                     pause=0.0002)
            signal_all([pid], signal.SIGSTOP)
            seen["cpu_ms_full"] = round((cpu_ns(pid) - lost_from) / 1e6, 2)
            seen["while_full"] = os.fstat(watch).st_size
            os.unlink(filler)
            signal_all([pid], signal.SIGCONT)
        wait_for(lambda: ended(pid), deadline, pause=0.005)
        seen["final"] = os.fstat(watch).st_size
    finally:
        os.close(watch)
    return seen


def listing_moment(disk, disk_windows, timeout=None):
    """The embedded tool (its "/save" on the disk) writes its listing onto a full disk, which has
    room again as soon as the tool has closed the file. A fanotify permission watch on the disk
    holds the opening of the listing's file until the disk is full; a filler opened beforehand
    takes the room (an opening of its own would wait on this watch), and gives it back when the
    file is closed. What it saw: whether the disk was full when the listing was opened, and the
    listing's size when it was closed. Raises OSError where fanotify cannot be had. It waits at
    most timeout (a whole run's hang detector unless given)."""
    seen = {"found": False}
    filler = os.open(os.path.join(disk, "moment-filler"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    watch = checked(libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDONLY | os.O_LARGEFILE), "fanotify_init")
    listing = None
    try:
        checked(libc.fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_CLOSE_WRITE | FAN_EVENT_ON_CHILD,
                                   AT_FDCWD, disk.encode()), "fanotify_mark")
        deadline = time.monotonic() + (timeout or e2e.run_seconds())
        while "closed" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([watch], [], [], 1)
            if not ready:
                continue
            for mask, fd in fanotify_events(os.read(watch, 65536)):
                try:
                    path = os.readlink("/proc/self/fd/%d" % fd)
                    if listing is None:
                        tools = processes("/save", disk_windows)
                        listing = unix_path_in(disk, disk_windows, tools[0]) if tools else None
                    if path == listing and mask & FAN_OPEN_PERM and not seen["found"]:
                        seen["found"] = True
                        fill_through(filler)
                    elif path == listing and mask & FAN_CLOSE_WRITE and seen["found"]:
                        os.ftruncate(filler, 0)
                        seen["closed"] = os.fstat(fd).st_size
                finally:
                    if mask & FAN_OPEN_PERM:
                        os.write(watch, struct.pack("iI", fd, FAN_ALLOW))
                    os.close(fd)
    finally:
        os.close(watch)
        os.close(filler)
        os.unlink(os.path.join(disk, "moment-filler"))
    return seen
