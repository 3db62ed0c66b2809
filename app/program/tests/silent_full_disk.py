#!/usr/bin/env python3
"""A silent package on a full disk: Local AppData, and so the package folder VelmoraSupport in it,
is a small tmpfs (scripts/small-disk; a link or a mount in the package folder's place is refused
as a link), and the demo product holds a log larger than that disk. Its private
copy for the package fails with ERROR_DISK_FULL every time and is deleted, so the zip's end still
fits: the package lacks a file it should hold, and the run must fail with 112 (the disk is full),
print the failure text, leave no zip, send nothing to the stand-in support service and keep
"LatestPackage" as it was.

Usage: small-disk SIZE silent_full_disk.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import os
import re
import subprocess
import sys

import silent_e2e as e2e

# Larger than the whole small disk, and random so that nothing about it compresses.
BIG_LOG_BYTES = 4 << 20
EARLIER = "C:\\earlier\\package.zip"


def write_support_ini(path):
    """A settings file that names an earlier package, in the tool's own encoding."""
    text = "[Common]\r\nLatestPackage=%s\r\n" % EARLIER
    with open(path, "wb") as file:
        file.write(text.encode("utf-16"))


def run_silent(env, exe, email, temp=None, variables=None):
    """The tool's whole Windows exit code (None when none was recorded) and its standard output;
    temp is a Windows folder for the tool's TEMP and TMP, which Wine never takes from Linux, and
    variables more of the tool's Windows environment."""
    variables = dict(variables or {}, **({"TEMP": temp, "TMP": temp} if temp is not None else {}))
    return e2e.run_tool(exe, env, "-silent", "-email", email, variables=variables or None)


def check_failed_unsent(code, out, expected, why, packages, service, email, support_ini):
    """A run that must fail without a package: its exit code and failure text, no zip or staging
    folder left, nothing sent and "LatestPackage" as write_support_ini left it."""
    e2e.check(code == expected, "exit code %d, %s (got %s)" % (expected, why, code))
    e2e.check(out == b"Support file could not be created", "the failure text (got %r)" % out)
    e2e.check(e2e.zips_in(packages) == [], "no zip left (got %s)" % e2e.zips_in(packages))
    e2e.check(not os.path.exists(os.path.join(packages, "CaseloomTmp")), "no temporary folder left")
    e2e.check(e2e.tickets_of(service, email) == [], "nothing reached the service")
    latest = e2e.ini_value(support_ini, "LatestPackage")
    e2e.check(latest == EARLIER, "LatestPackage unchanged (got %r)" % latest)


def start_service(stack, work, env, ca_tool):
    """The stand-in support service, stopped with the stack, and the environment that points the
    tool at it, its test CA trusted by the prefix."""
    service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
    env = dict(env, **service.environment())
    e2e.import_test_ca(ca_tool, service, env)
    return service, env


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    small_disk = os.environ.get("CASELOOM_SMALL_DISK")
    if not small_disk:
        print("needs a small disk (scripts/small-disk)")
        return 77
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-full-disk-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = small_disk
        stack.enter_context(e2e.local_appdata_redirected(env, e2e.windows_path(small_disk)))
        packages = os.path.join(local, "VelmoraSupport")
        support_ini = os.path.join(local, "Support.ini")
        write_support_ini(support_ini)
        log_folder = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
        with open(os.path.join(log_folder, "big.log"), "wb") as file:
            file.write(os.urandom(BIG_LOG_BYTES))

        service, env = start_service(stack, work, env, ca_tool)

        email = "full-disk@example.com"
        code, out = run_silent(env, caseloom_exe, email)
        check_failed_unsent(code, out, 112, "the disk is full", packages, service, email, support_ini)
        with open(os.path.join(packages, "support.log"), "rb") as file:
            log = file.read()
        e2e.check(re.search(rb"big\.log' to the package from '[^']*big\.log': error 112", log) is not None,
                  "the fixture held: the big log's copy failed for a full disk")
    print("silent full disk: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
