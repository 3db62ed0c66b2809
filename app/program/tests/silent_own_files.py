#!/usr/bin/env python3
"""A silent package whose own report tree is taken away: another program (a cleaner of temporary
files, a scanner that quarantines new files) removes "xmltree.xml" from the run's staging folder
(%LOCALAPPDATA%\\VelmoraSupport\\CaseloomTmp\\run-*) the moment it is created. The package lacks
one of its own files: the run must end with 1392, print the failure text, leave no zip, send
nothing to the stand-in support service, keep "LatestPackage" as it was and name the file in
support.log. The same run collects two product logs whose names differ in letter case only
("log\\Case.log" and "log\\case.log", as a case-sensitive folder holds them): one entry takes
them, and support.log names the one left out.

The removal must come before the tool adds the file, or the run could make a whole package: a
fanotify permission watch holds the tool's opening of the new file while it is unlinked, so the
tool writes into a file that no folder holds any more. Without fanotify (an unprivileged
container, a kernel without permission events) the test reports itself skipped.

Usage: silent_own_files.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import ctypes
import os
import re
import select
import struct
import sys
import threading

import silent_e2e as e2e
import silent_full_disk

libc = ctypes.CDLL(None, use_errno=True)
libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
libc.inotify_add_watch.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]

FAN_CLOEXEC, FAN_NONBLOCK, FAN_CLASS_CONTENT = 0x1, 0x2, 0x4
FAN_MARK_ADD = 0x1
FAN_OPEN_PERM, FAN_EVENT_ON_CHILD = 0x00010000, 0x08000000
FAN_ALLOW = 0x1
FAN_METADATA = struct.Struct("IBBHQii")  # event_len, vers, reserved, metadata_len, mask, fd, pid
IN_CREATE, IN_MOVED_TO, IN_ISDIR = 0x100, 0x80, 0x40000000
IN_EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then the name
AT_FDCWD = -100


def checked(result, what):
    if result < 0:
        error = ctypes.get_errno()
        raise OSError(error, "%s: %s" % (what, os.strerror(error)))
    return result


def fanotify_events(data):
    """The mask and the open file of each event in what a fanotify descriptor gave."""
    at = 0
    while at + FAN_METADATA.size <= len(data):
        length, _, _, _, mask, fd, _ = FAN_METADATA.unpack_from(data, at)
        at += length
        if fd >= 0:
            yield mask, fd


class ReportTreeRemover:
    """Removes "xmltree.xml" from every staging folder below the package folder as the tool
    creates it. inotify finds the staging folders as they appear; a fanotify permission watch on
    each holds the tool's opening of a new file there until the file is unlinked. `removed` lists
    what was removed."""

    def __init__(self, packages):
        self.packages = packages
        self.removed = []
        self.fanotify = checked(libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                                                   os.O_RDONLY | os.O_LARGEFILE), "fanotify_init")
        self.inotify = checked(libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC), "inotify_init1")
        self.watched = {}  # inotify watch -> folder
        self.marked = set()
        self.stop_read, self.stop_write = os.pipe()
        os.makedirs(packages, exist_ok=True)
        self.watch(packages)
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        os.write(self.stop_write, b"x")
        self.thread.join()
        for fd in (self.fanotify, self.inotify, self.stop_read, self.stop_write):
            os.close(fd)

    def watch(self, folder):
        """Watches the folder for new folders, then takes up those it holds already."""
        wd = checked(libc.inotify_add_watch(self.inotify, folder.encode(), IN_CREATE | IN_MOVED_TO), "inotify")
        self.watched[wd] = folder
        for name in os.listdir(folder):
            self.found(folder, name)

    def found(self, folder, name):
        path = os.path.join(folder, name)
        if not os.path.isdir(path):
            return
        if folder == self.packages and name == "CaseloomTmp":
            self.watch(path)
        elif os.path.basename(folder) == "CaseloomTmp" and name.startswith("run-") and path not in self.marked:
            checked(libc.fanotify_mark(self.fanotify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                       path.encode()), "fanotify_mark")
            self.marked.add(path)

    def serve(self):
        while True:
            ready, _, _ = select.select([self.inotify, self.fanotify, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            if self.inotify in ready:
                self.read_inotify()
            if self.fanotify in ready:
                self.read_fanotify()

    def read_inotify(self):
        data = os.read(self.inotify, 65536)
        at = 0
        while at < len(data):
            wd, mask, _, length = IN_EVENT.unpack_from(data, at)
            name = data[at + IN_EVENT.size:at + IN_EVENT.size + length].rstrip(b"\0").decode()
            at += IN_EVENT.size + length
            if mask & IN_ISDIR and wd in self.watched:
                self.found(self.watched[wd], name)

    def read_fanotify(self):
        try:
            data = os.read(self.fanotify, 65536)
        except BlockingIOError:
            return
        for _, fd in fanotify_events(data):
            try:
                path = os.readlink("/proc/self/fd/%d" % fd)
                if os.path.basename(path) == "xmltree.xml":
                    os.unlink(path)
                    self.removed.append(path)
            except OSError:
                pass
            finally:
                # Every held open is let go, whatever happened to its file.
                os.write(self.fanotify, struct.pack("iI", fd, FAN_ALLOW))
                os.close(fd)


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-own-files-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = e2e.local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        support_ini = os.path.join(local, "Support.ini")
        silent_full_disk.write_support_ini(support_ini)
        log_folder = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
        for name in ("Case.log", "case.log"):
            with open(os.path.join(log_folder, name), "w") as file:
                file.write("the file named %s\n" % name)
        try:
            remover = stack.enter_context(ReportTreeRemover(packages))
        except OSError as error:
            print("needs fanotify permission events (%s)" % error)
            return 77
        service, env = silent_full_disk.start_service(stack, work, env, ca_tool)

        email = "own-files@example.com"
        code, out = e2e.run_tool(caseloom_exe, env, "-silent", "-email", email)
        stack.close()
        e2e.check(len(remover.removed) == 1, "the fixture held: the report tree was removed once (%s)" % remover.removed)
        silent_full_disk.check_failed_unsent(code, out, 1392, "the package lacks its own file", packages, service,
                                             email, support_ini)
        with open(os.path.join(packages, "support.log"), "rb") as file:
            log = file.read()
        e2e.check(b"The package lacks its own file 'xmltree.xml'" in log, "support.log names xmltree.xml")
        e2e.check(re.search(rb"The archive name of '[^']*\\log\\(Case|case)\.log' is taken by an earlier file from "
                            rb"'[^']*\\log\\(Case|case)\.log': it is not packed from '[^']*\\log\\(Case|case)\.log'",
                            log) is not None,
                  "support.log names the log left out for the other one's name in other letter case")
    print("silent own files: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
