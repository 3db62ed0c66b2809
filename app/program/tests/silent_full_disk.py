#!/usr/bin/env python3
"""A silent package on a full disk: the package folder %LOCALAPPDATA%\\VelmoraSupport is a small
tmpfs (scripts/small-disk), and the demo product holds a log larger than that disk. Its private
copy for the package fails with ERROR_DISK_FULL every time and is deleted, so the zip's end still
fits: the package lacks a file it should hold, and the run must fail with 112 (the disk is full),
print the failure text, leave no zip, send nothing to the stand-in support service and keep
"LatestPackage" as it was.

Usage: small-disk SIZE silent_full_disk.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (ctest is run there)."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

import silent_e2e as e2e

# Larger than the whole small disk, and random so that nothing about it compresses.
BIG_LOG_BYTES = 4 << 20
EARLIER = "C:\\earlier\\package.zip"


def write_support_ini(path):
    """A settings file that names an earlier package, in the tool's own encoding."""
    text = "[Common]\r\nLatestPackage=%s\r\n" % EARLIER
    with open(path, "wb") as file:
        file.write(text.encode("utf-16"))


def run_silent(prefix, env, exe, email):
    """The tool's whole Windows exit code (None when cmd wrote none) and its standard output,
    through a batch file of cmd: under an emulator Wine may kill a tool that has already ended,
    and its Linux status then says nothing about its result."""
    drive = os.path.join(prefix, "drive_c")
    code_file, out_file = os.path.join(drive, "full-disk-code.txt"), os.path.join(drive, "full-disk-out.txt")
    with open(os.path.join(drive, "full-disk.cmd"), "w", newline="") as batch:
        batch.write('@"%CASELOOM_FULL_DISK_TOOL%" -silent -email "%CASELOOM_FULL_DISK_EMAIL%" '
                    '>"C:\\full-disk-out.txt"\r\n@echo %errorlevel%>"C:\\full-disk-code.txt"\r\n')
    tool = "Z:" + os.path.abspath(exe).replace("/", "\\")
    e2e.run(["wine", "cmd", "/c", "C:\\full-disk.cmd"], dict(env, CASELOOM_FULL_DISK_TOOL=tool,
                                                            CASELOOM_FULL_DISK_EMAIL=email),
            timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    code = None
    if os.path.exists(code_file):
        with open(code_file, "rb") as file:
            digits = file.read().strip()
            code = int(digits) if digits.lstrip(b"-").isdigit() else None
    out = b""
    if os.path.exists(out_file):
        with open(out_file, "rb") as file:
            out = file.read()
    return code, out


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    small_disk = os.environ.get("CASELOOM_SMALL_DISK")
    if not small_disk:
        print("needs a small disk (scripts/small-disk)")
        return 77
    work = tempfile.mkdtemp(prefix="caseloom-full-disk-")
    prefix = os.path.join(work, "prefix")
    env = e2e.wine_env(prefix)
    stack = contextlib.ExitStack()
    try:
        e2e.install_demo_prefix(prefix, env, fake_msinfo32)
        local = e2e.local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        shutil.rmtree(packages, ignore_errors=True)
        os.symlink(small_disk, packages)
        support_ini = os.path.join(local, "Support.ini")
        write_support_ini(support_ini)
        log_folder = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
        with open(os.path.join(log_folder, "big.log"), "wb") as file:
            file.write(os.urandom(BIG_LOG_BYTES))

        service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
        env = dict(env, **service.environment())
        e2e.import_test_ca(ca_tool, service, env)

        email = "full-disk@example.com"
        code, out = run_silent(prefix, env, caseloom_exe, email)
        e2e.check(code == 112, "exit code 112, the disk is full (got %s)" % code)
        e2e.check(out == b"Upload of support file failed", "the failure text (got %r)" % out)
        e2e.check(e2e.zips_in(packages) == [], "no zip left (got %s)" % e2e.zips_in(packages))
        e2e.check(not os.path.exists(os.path.join(packages, "CaseloomTmp")), "no temporary folder left")
        e2e.check(e2e.tickets_of(service, email) == [], "nothing reached the service")
        latest = e2e.ini_value(support_ini, "LatestPackage")
        e2e.check(latest == EARLIER, "LatestPackage unchanged (got %r)" % latest)
        with open(os.path.join(packages, "support.log"), "rb") as file:
            log = file.read()
        e2e.check(re.search(rb"big\.log' to the package from '[^']*big\.log': error 112", log) is not None,
                  "the fixture held: the big log's copy failed for a full disk")
    finally:
        stack.close()
        e2e.end_prefix(env, work)
    print("silent full disk: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
