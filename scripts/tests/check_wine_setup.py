#!/usr/bin/env python3
"""scripts/wine-setup as scripts/new-prefix relies on it to make a prefix: a step that ended
with SIGKILL (137) counts as done only when its effect is there, and is run once more when not.

Stand-ins for wineboot, wineserver and wine come first on PATH. Each run of a step ends with the
status asked for and does, per attempt, the work asked for: wineboot copies the registry files
of the build's prefix (made by the real wineboot) into a prefix of its own; reg add writes the
value into a registry of its own, which reg query prints as Wine's reg prints it (or is killed
before it answers, as Wine can kill it under QEMU). The real reg query, against values the
build's prefix holds, shows that wine-setup reads Wine's output.
Runs inside the sandbox, as ctest does.
Usage: check_wine_setup.py"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

WINE_SETUP = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-setup")
BUILD_PREFIX = os.path.join(os.environ["CASELOOM_BUILD_DIR"], "wineprefix")
# A hang detector for one wine-setup: a step, run twice at most, and the query of its effect.
BOUND_SECONDS = 3 * setup_bounds.SETUP_STEP_SECONDS

# Every stand-in: logs its step, then takes the work word of this attempt from FAKE_WORK
# ("full", "partial" or "none"; missing words are "none").
PROLOGUE = r'''#!/usr/bin/env python3
import os, shutil, sys
def attempt_work(step):
    with open(os.environ["FAKE_LOG"], "a+") as log:
        log.write(step + "\n")
        log.seek(0)
        attempt = log.read().splitlines().count(step)
    words = os.environ.get("FAKE_WORK", "").split()
    return words[attempt - 1] if attempt <= len(words) else "none"
'''
WINEBOOT = PROLOGUE + r'''
work = attempt_work("wineboot")
prefix = os.environ["WINEPREFIX"]
if work in ("full", "partial"):
    shutil.copy(os.path.join(os.environ["FAKE_REGISTRY"], "system.reg"), prefix)
if work == "full":    # the user's registry comes last
    shutil.copy(os.path.join(os.environ["FAKE_REGISTRY"], "user.reg"), prefix)
sys.exit(int(os.environ["FAKE_STATUS"]))
'''
WINESERVER = "#!/bin/sh\nexit 0\n"
# reg add KEY /v NAME [/t TYPE] /d DATA [/f], and reg query KEY /v NAME.
WINE = PROLOGUE + r'''
args = sys.argv[1:]
if "FAKE_STORE" not in os.environ:    # the real registry: queried, never written
    if args[1] == "query":
        os.execv(os.environ["CASELOOM_REAL_WINE"], ["wine"] + args)
    attempt_work("reg add")
    sys.exit(int(os.environ["FAKE_STATUS"]))
key, name = args[2], args[args.index("/v") + 1]
store = os.path.join(os.environ["FAKE_STORE"], key.replace("\\", "_") + "_" + name)
if args[1] == "query":
    with open(os.environ["FAKE_LOG"] + ".queries", "a+") as log:
        log.write("query\n")
        log.seek(0)
        if len(log.read().splitlines()) <= int(os.environ.get("FAKE_QUERY_KILLS", "0")):
            sys.exit(137)    # killed before it printed its answer
    if not os.path.exists(store):
        sys.exit(1)
    root, path = key.split("\\", 1)
    root = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}[root]
    with open(store) as f:
        sys.stdout.write("\r\n%s\\%s\r\n%s\r\n\r\n" % (root, path, f.read()))
    sys.exit(0)
if attempt_work("reg add") == "full":
    kind = args[args.index("/t") + 1] if "/t" in args else "REG_SZ"
    data = args[args.index("/d") + 1]
    if kind == "REG_DWORD":
        data = "0x%x" % int(data, 0)
    with open(store, "w") as f:
        f.write("    %s    %s    %s" % (name, kind, data))
sys.exit(int(os.environ["FAKE_STATUS"]))
'''
VERSION = ["reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f"]


class WineSetupTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for name, script in (("wineboot", WINEBOOT), ("wineserver", WINESERVER), ("wine", WINE)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(script)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def wine_setup(self, step, work, status=137, prefix=None, store=True, query_kills=0):
        """Runs wine-setup on STEP with the stand-ins; returns its status and how often the step ran.
        The first QUERY_KILLS queries of the stand-in registry end with 137 before they answer."""
        log = os.path.join(self.folder, "steps.log")
        for old in (log, log + ".queries"):
            if os.path.exists(old):
                os.remove(old)
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   CASELOOM_REAL_WINE=shutil.which("wine"), FAKE_LOG=log, FAKE_WORK=work,
                   FAKE_STATUS=str(status), FAKE_REGISTRY=BUILD_PREFIX, FAKE_QUERY_KILLS=str(query_kills))
        if prefix:
            env["WINEPREFIX"] = prefix
        if store:
            env["FAKE_STORE"] = os.path.join(self.folder, "registry")
            os.makedirs(env["FAKE_STORE"], exist_ok=True)
        run = subprocess.run([WINE_SETUP, str(setup_bounds.SETUP_STEP_SECONDS)] + step, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=BOUND_SECONDS)
        runs = 0
        if os.path.exists(log):
            with open(log) as f:
                runs = len(f.read().splitlines())
        return run.returncode, runs, run.stderr

    def test_wineboot_is_done_only_when_the_prefix_holds_its_registry(self):
        # work per attempt, the step's status, wine-setup's status, runs of the step
        cases = [("full", 137, 0, 1),
                 ("none full", 137, 0, 2),
                 ("none none", 137, 137, 2),
                 ("partial partial", 137, 137, 2),
                 ("none", 0, 0, 1),
                 ("full", 1, 1, 1)]
        for work, status, expected, runs in cases:
            with self.subTest(work=work, status=status):
                prefix = tempfile.mkdtemp(dir=self.folder)
                rc, ran, err = self.wine_setup(["wineboot", "-i"], work, status, prefix=prefix)
                self.assertEqual((rc, ran), (expected, runs), err)

    def test_reg_add_is_done_only_when_reg_query_shows_the_value(self):
        dword = ["reg", "add", r"HKLM\Software\Caseloom", "/v", "Build", "/t", "REG_DWORD", "/d", "1234", "/f"]
        # step, work per attempt, the step's status, queries killed, wine-setup's status, runs of the step
        cases = [(VERSION, "full", 137, 0, 0, 1),
                 (VERSION, "none full", 137, 0, 0, 2),
                 (VERSION, "none none", 137, 0, 137, 2),
                 (VERSION, "full", 137, 2, 0, 1),
                 (dword, "full", 137, 0, 0, 1),
                 (dword, "none", 137, 0, 137, 2),
                 (VERSION, "none", 0, 0, 0, 1),
                 (VERSION, "full", 1, 0, 1, 1)]
        for step, work, status, query_kills, expected, runs in cases:
            with self.subTest(value=step[4], work=work, status=status, query_kills=query_kills):
                shutil.rmtree(os.path.join(self.folder, "registry"), ignore_errors=True)
                rc, ran, err = self.wine_setup(step, work, status, query_kills=query_kills)
                self.assertEqual((rc, ran), (expected, runs), err)

    def test_an_earlier_value_is_not_the_effect(self):
        self.wine_setup(VERSION[:6] + ["win7", "/f"], "full", 0)
        rc, ran, err = self.wine_setup(VERSION, "none", 137)
        self.assertEqual((rc, ran), (137, 2), err)

    def test_wine_s_reg_query_is_read(self):
        """Values that the build's prefix holds (the sandbox and wineboot wrote them); nothing is written."""
        environment = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
        profile = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-0-0-0-1000"
        font_link = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"
        fonts = (r"SEGOEUI.TTF,Segoe UI\0YUGOTHM.TTC,Yu Gothic UI\0MSGOTHIC.TTC,MS UI Gothic\0"
                 r"MSJH.TTC,Microsoft Jhenghei UI\0MSYH.TTC,Microsoft YaHei UI\0MALGUN.TTF,Malgun Gothic\0"
                 r"SEGUISYM.TTF,Segoe UI Symbol")
        windows = r"HKLM\Software\Microsoft\Windows\CurrentVersion"
        # arguments after "reg add KEY", whether the value is there
        cases = [([r"HKCU\Software\Wine", "/v", "Version", "/d", "win10"], True),
                 ([r"HKCU\Software\Wine", "/v", "Version", "/d", "win7"], False),
                 ([r"HKCU\Software\Wine", "/v", "NoSuchValue", "/d", "win10"], False),
                 ([environment, "/v", "ComSpec", "/t", "REG_EXPAND_SZ", "/d", r"%SystemRoot%\system32\cmd.exe"], True),
                 ([profile, "/v", "Flags", "/t", "REG_DWORD", "/d", "0"], True),
                 ([profile, "/v", "Flags", "/t", "REG_DWORD", "/d", "1"], False),
                 ([font_link, "/v", "Meiryo UI", "/t", "REG_MULTI_SZ", "/d", fonts], True),
                 ([windows, "/v", "ProgramFilesDir", "/d", r"C:\Program Files (x86)", "/reg:32"], True),
                 ([windows, "/v", "ProgramFilesDir", "/d", r"C:\Program Files (x86)", "/reg:64"], False)]
        for value, there in cases:
            with self.subTest(value=" ".join(value)):
                rc, ran, err = self.wine_setup(["reg", "add"] + value + ["/f"], "none", 137, store=False)
                self.assertEqual((rc, ran), (0, 1) if there else (137, 2), err)

if __name__ == "__main__":
    unittest.main(verbosity=2)
