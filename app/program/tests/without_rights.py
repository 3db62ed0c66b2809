#!/usr/bin/env python3
"""Folders and files the user may not write, under Wine run as a Linux user without rights (the
account nobody), in a Wine prefix of that user's own. Such a user meets what a standard user of
Windows meets in the product's and the system's folders: root's Wine may write anything, and Wine
judges nothing by the Windows attributes alone (a folder opens for adding files whatever its
rights, a file the user may not write shows no read-only attribute, and a rename replaces it where
the folder is writable).

The fixture, owned by root and remade for every run: in the user's drive C, the folder
"without-rights" of the user's, holding "not-yours" (a folder of root's, 0755) and
"not-yours.ini" (a file of root's, 0644: the product's velmora5.ini); and the user's Support.ini
in Local AppData, a file of root's (0644) saying "AutoSend=0". The child-side tests of the test
executables given run there with "--without-rights=C:\\without-rights" (each skips itself
without it, and each must run here):
  - a TMP and TEMP in "not-yours" give way to the Windows folder's Temp;
  - "not-yours.ini" is refused as a read-only file is, and the user's own file beside it written;
  - Support.ini takes no key, and support.log names each one;
  - the product's upload time is not stored in "not-yours.ini", and support.log says so.
Then the tool itself, a silent package as that user with its TEMP and TMP in "not-yours": the
package is made whole (not sent: Support.ini says "AutoSend=0"), from the next temporary folder,
and support.log names the keys Support.ini did not take and no file the package lacks.
Afterwards every file of root's keeps its bytes, its owner and its mode, "not-yours" holds
nothing, and no new file lies beside a refused file.

The prefix (BUILD/without-rights/prefix, with the user's home beside it) is made once, by
scripts/new-prefix as that user with the demo product installed, and kept. Reports itself
skipped where no other user can be taken on (not run as root, no setpriv).

Usage: without_rights.py CORE_TESTS MAIN_TESTS GENERATION_TESTS CASELOOM_EXE FAKE_MSINFO32_EXE
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import silent_e2e as e2e

sys.path.insert(0, os.path.join(e2e.SOURCE, "scripts"))
import setup_bounds  # noqa: E402

USER_ID = 65534  # nobody
SETPRIV = ("setpriv", "--reuid=%d" % USER_ID, "--regid=%d" % USER_ID, "--clear-groups")
FOLDER = os.path.join(e2e.BUILD, "without-rights")
PREFIX = os.path.join(FOLDER, "prefix")
HOME = os.path.join(FOLDER, "home")
THEIRS_INI = b"[Support]\r\nBetaSupportLastUpload=116444736000000000\r\n"
THEIRS_SUPPORT_INI = b"[Common]\r\nAutoSend=0\r\n"
ROWS = (
    (0, ["temp_files.a_folder_the_user_may_not_write_gives_way", "WholeFile.AFileTheUserMayNotWriteIsLeftAsItIs"]),
    (1, ["SupportIni.AFileTheUserMayNotWriteIsNeverWritten"]),
    (2, ["UploadTime.ASettingsFileTheUserMayNotWriteIsLeftAsItIs"]),
)


def user_env():
    """The environment of the user's Wine programs: the user's prefix and home."""
    return dict(os.environ, WINEPREFIX=PREFIX, HOME=HOME, USER="nobody", LOGNAME="nobody")


def as_user(args, **kwargs):
    """Runs args as the user without rights."""
    return subprocess.run([*SETPRIV, *args], env=user_env(), stdin=subprocess.DEVNULL, **kwargs)


def user_prefix(fake_msinfo32):
    """The user's prefix with the demo product, made on the first run (its mark says it is whole)
    and kept."""
    os.makedirs(HOME, exist_ok=True)
    for folder in (FOLDER, HOME):
        os.chown(folder, USER_ID, USER_ID)
    with open(os.path.join(FOLDER, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        mark = os.path.join(PREFIX, ".new-prefix")
        if not os.path.exists(mark):
            shutil.rmtree(PREFIX, ignore_errors=True)
            # new-prefix and install-demo-product each bound their own steps.
            for step in ([os.path.join(e2e.SOURCE, "scripts", "new-prefix")],
                         [os.path.join(e2e.SOURCE, "tools", "demo_product", "install-demo-product"), fake_msinfo32]):
                made = as_user(step)
                e2e.check(made.returncode == 0, "the user's prefix is made (%s ended with %d)" % (step[0], made.returncode))
                if made.returncode != 0:
                    return False
            open(mark, "w").close()
    return True


def of_root(path, content):
    with open(path, "wb") as file:
        file.write(content)
    os.chown(path, 0, 0)
    os.chmod(path, 0o644)


def plant_fixture():
    """The fixture, made anew; returns (the user's folder, Support.ini's path)."""
    folder = os.path.join(PREFIX, "drive_c", "without-rights")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "not-yours"))
    os.chmod(os.path.join(folder, "not-yours"), 0o755)
    os.chown(folder, USER_ID, USER_ID)
    of_root(os.path.join(folder, "not-yours.ini"), THEIRS_INI)
    local = e2e.local_appdata(PREFIX)
    support_ini = os.path.join(local, "Support.ini")
    for name in os.listdir(local):
        if name.lower().startswith("support.ini"):
            os.remove(os.path.join(local, name))
    of_root(support_ini, THEIRS_SUPPORT_INI)
    return folder, support_ini


def run_rows(executables):
    for index, tests in ROWS:
        run = as_user([e2e.WINE_RUN, executables[index], "--gtest_filter=" + ":".join(tests),
                       "--without-rights=C:\\without-rights"],
                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                      timeout=setup_bounds.hang_bound(300))
        out = run.stdout.decode(errors="replace")
        print(out)
        e2e.check(run.returncode == 0, "%s passes as the user without rights (%d)" % (" ".join(tests), run.returncode))
        for test in tests:
            e2e.check("[       OK ] " + test in out, "%s ran, not skipped" % test)


def silent_package(caseloom_exe, support_ini):
    """A silent package as the user, its TEMP and TMP in the folder of root's."""
    packages = os.path.join(os.path.dirname(support_ini), "VelmoraSupport")
    shutil.rmtree(packages, ignore_errors=True)
    with contextlib.ExitStack() as stack:
        state = stack.enter_context(tempfile.TemporaryDirectory(prefix="caseloom-without-rights-"))
        service = stack.enter_context(e2e.stand_in.running(state))
        not_yours = "C:\\without-rights\\not-yours"
        code, out = e2e.run_tool(caseloom_exe, dict(user_env(), **service.environment()), "-silent", "-email",
                                 "without-rights@example.com", tracer=SETPRIV,
                                 variables={"TEMP": not_yours, "TMP": not_yours},
                                 timeout=setup_bounds.hang_bound(300))
        e2e.check(service.tickets() == [], "nothing was sent")
    e2e.check(e2e.ended_with(code, out, b"Support file was created"),
              "the package is made as the user (exit code %s, %r)" % (code, out))
    zips = e2e.zips_in(packages)
    e2e.check(len(zips) == 1, "one package (%s)" % zips)
    for name in zips:
        with zipfile.ZipFile(os.path.join(packages, name)) as archive:
            e2e.check(archive.testzip() is None, "the package is whole")
            e2e.check("xmltree.xml" in archive.namelist(), "the package holds the report tree")
    with open(os.path.join(packages, "support.log"), "rb") as file:
        log = file.read()
    e2e.check(b"Support.ini may not be written by this user: LatestPackage is not written to it" in log,
              "support.log names the key Support.ini did not take")
    e2e.check(b"lacks its own file" not in log, "the package lacks none of its own files")


def check_left_as_it_was(path, content):
    status = os.stat(path)
    with open(path, "rb") as file:
        kept = file.read()
    e2e.check(kept == content, "%s keeps its bytes (%r)" % (path, kept[:80]))
    e2e.check(status.st_uid == 0 and status.st_gid == 0, "%s stays root's (%d:%d)" % (path, status.st_uid, status.st_gid))
    e2e.check(status.st_mode & 0o7777 == 0o644, "%s keeps its mode (%o)" % (path, status.st_mode & 0o7777))


def main():
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("needs root and setpriv to run Wine as another user")
        return 77
    executables = sys.argv[1:4]
    caseloom_exe, fake_msinfo32 = sys.argv[4], sys.argv[5]
    if not user_prefix(fake_msinfo32):
        return 1
    as_user(["wineserver", "-p"], timeout=setup_bounds.SETUP_STEP_SECONDS)
    try:
        folder, support_ini = plant_fixture()
        # CASELOOM_CLOSING_LINE: wine-run judges a test executable by its closing line too.
        os.environ["CASELOOM_CLOSING_LINE"] = "1"
        run_rows(executables)
        silent_package(caseloom_exe, support_ini)
    finally:
        as_user(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        as_user(["wineserver", "-w"], stderr=subprocess.DEVNULL, timeout=setup_bounds.SETUP_STEP_SECONDS)
    check_left_as_it_was(os.path.join(folder, "not-yours.ini"), THEIRS_INI)
    check_left_as_it_was(support_ini, THEIRS_SUPPORT_INI)
    e2e.check(os.listdir(os.path.join(folder, "not-yours")) == [], "nothing was made in the folder of root's")
    e2e.check(sorted(os.listdir(folder)) == ["not-yours", "not-yours.ini"],
              "nothing new beside the refused file (%s)" % sorted(os.listdir(folder)))
    local = os.path.dirname(support_ini)
    strays = [name for name in os.listdir(local) if name.lower().startswith("support.ini.")]
    e2e.check(strays == [], "nothing new beside Support.ini (%s)" % strays)
    print("%d failed" % len(e2e.failures))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
