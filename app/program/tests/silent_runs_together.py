#!/usr/bin/env python3
"""Several runs of the tool at once in one package folder: in a fresh prefix with the demo product
installed and sending off, each round starts some silent runs of Caseloom.exe together, or the
package thread (the generation tests' PackageBesideOtherRuns case) beside silent runs. Every run
must end with 0 and "Support file was created", and once the round is over every run's package
must be there, whole, holding every member that a package made alone holds; no staging folder
is left, and the shared support.log never tells of a package removed as unfinished.

Usage: silent_runs_together.py CASELOOM_EXE FAKE_MSINFO32_EXE GENERATION_TESTS_EXE [ROUNDS [RUNS]]
  ROUNDS: rounds to run (default 2: one of silent runs alone, one with the package thread);
  RUNS: runs at once in a round (default 4).
The suite runs the short default; by hand, for example under load on 2 cores:
  CASELOOM_SOURCE_DIR=$PWD CASELOOM_BUILD_DIR=$PWD/build taskset -c 0,1 \\
      python3 app/program/tests/silent_runs_together.py \\
      build/dist/Caseloom.exe build/support/collection/tests/fake_msinfo32.exe \\
      build/app/generation/tests/caseloom_generation_tests.exe 100 4
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

import silent_e2e as e2e

CREATED = b"Support file was created"
THREAD_CASE = "PackageBesideOtherRuns.*"
FAILED_START = "Unable to create process"
UNANSWERED = e2e.UNANSWERED_SOURCES
# Where the sandbox logs the process starts stuck in the emulator that it ended.
STUCK_STARTS = os.path.join(e2e.BUILD, "stuck-starts.log")


class Run:
    """One run of the round: a silent run of the tool, or the package thread of the tests."""

    def __init__(self, kind, args, env):
        self.kind = kind
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.run = e2e.ToolRun(args[0], args[1:], env, stdout=self.out, stderr=self.err)

    def finish(self, deadline):
        """(Windows exit code, or None when it had to be ended or none was recorded, standard
        output, the end of standard error)."""
        try:
            code = self.run.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            code = None
        printed, errors = [], []
        for file, into in ((self.out, printed), (self.err, errors)):
            file.seek(0)
            into.append(file.read())
            file.close()
        return code, printed[0], errors[0][-1500:].decode("utf-8", "replace")


def silent_run(tool, env, email):
    return Run("silent", [tool, "-silent", "-email", email], env)


def package_thread(tests, env):
    return Run("thread", [tests, "--gtest_filter=" + THREAD_CASE], dict(env, CASELOOM_BESIDE_OTHER_RUNS="1"))


def members(zip_path):
    """The package's member names, or None when it is missing or broken."""
    try:
        with zipfile.ZipFile(zip_path) as archive:
            return set(archive.namelist()) if archive.testzip() is None else None
    except (OSError, zipfile.BadZipFile):
        return None


def grown_text(path, offset):
    """What the file holds beyond offset (all of it when it is shorter: it was started anew)."""
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as file:
        data = file.read()
    return data[offset if offset <= len(data) else 0:].decode("utf-8", "replace")


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def made_by_failed_start(member, failed_starts):
    """Whether a program whose start failed makes this member: a registry export names its key,
    any other member its program by its name ("health/IpConfig.txt" from ipconfig.exe)."""
    parts = member.lower().split("/")
    if member == "Support.log":
        return False  # the package's own record, which no program makes
    if parts[0] == "registry":
        key = "\\".join(part for part in parts[2:] if part != "wow6432node")[:-len(".reg")]
        return any("export" in line.lower() and "\\" + key + '"' in line.lower() for line in failed_starts)
    stem = os.path.splitext(parts[-1])[0]
    return any(stem in line.lower() for line in failed_starts)


def thread_package(prefix, printed):
    """The package the package thread names, as a Linux path; None when it named none or failed."""
    text = printed.decode("utf-8", "replace")
    found = re.search(r"^package: (.+?)\r?$", text, re.M)
    # The test main's closing line, then the line its last exit-time handler writes.
    closing = [line.strip() for line in text.splitlines() if line.strip()][-2:]
    if found is None or closing != ["1 passed, 0 failed", "exit-time code finished, exit code 0"]:
        return None
    return e2e.windows_to_unix(prefix, found.group(1))


class Rounds:
    def __init__(self, prefix, packages, tool, tests, env):
        self.prefix, self.packages, self.tool, self.tests, self.env = prefix, packages, tool, tests, env
        self.expected = {}  # kind -> the members of a package of that kind made alone
        self.failed_rounds = 0
        self.lacking_explained = 0
        self.log = os.path.join(packages, "support.log")

    def run_round(self, runs):
        """Starts the runs together, waits for every one, checks every package; the new packages
        are deleted afterwards. True when everything held."""
        before = set(e2e.zips_in(self.packages))
        failures_before = len(e2e.failures)
        log_offset, stuck_offset = file_size(self.log), file_size(STUCK_STARTS)
        deadline = time.monotonic() + e2e.run_seconds()
        ended = [(run.kind, *run.finish(deadline)) for run in runs]
        # A start that the sandbox ended failed: what its program makes is missing
        # (docs/testing.md, "Machines that emulate 32-bit code").
        stuck = grown_text(STUCK_STARTS, stuck_offset)
        round_log = grown_text(self.log, log_offset).splitlines()
        failed_starts = [line for line in round_log if FAILED_START in line]
        # Each such line of the round stands for one package that left its report out.
        unanswered = e2e.unanswered_counts(round_log)
        thread_zips = set()
        for kind, code, printed, errors in ended:
            if kind == "silent":
                e2e.check(e2e.ended_with(code, printed, CREATED),
                          "a silent run ends with 0 and its text (got %s %r); its errors: %s" % (code, printed, errors))
            else:
                package = thread_package(self.prefix, printed)
                e2e.check(package is not None, "the package thread made its package:\n%s" %
                          printed.decode("utf-8", "replace")[-1500:])
                if package is not None:
                    thread_zips.add(os.path.basename(package))
        new = sorted(set(e2e.zips_in(self.packages)) - before)
        e2e.check(len(new) == len(runs), "every run's package is there: %d of %d (%s)" % (len(new), len(runs), new))
        e2e.check(thread_zips <= set(new), "the package thread's package is there: %s" % sorted(thread_zips - set(new)))
        for name in new:
            kind = "thread" if name in thread_zips else "silent"
            path = os.path.join(self.packages, name)
            found = members(path)
            expected = self.expected.get(kind)
            left_out = {report for report in UNANSWERED if report not in (found or set()) and unanswered[report] > 0
                        and (expected is None or report in expected)}
            for report in left_out:
                unanswered[report] -= 1
            if expected is None and found is not None:
                expected = self.expected[kind] = found | left_out  # the first round is made alone
            missing = (expected or set()) - (found or set())
            unexplained = {member for member in missing - left_out
                           if not (stuck and made_by_failed_start(member, failed_starts))}
            if found is not None and found < expected and not unexplained:
                causes = []
                if left_out:
                    causes.append("its sources did not answer within the tool's bounds: %s" % sorted(left_out))
                if missing - left_out:
                    causes.append("its program's start got stuck and was ended: %s" % stuck.strip().splitlines())
                print("%s package %s lacks %s; %s" % (kind, name, sorted(missing), "; ".join(causes)))
                self.lacking_explained += 1
            else:
                e2e.check(found is not None and found == expected,
                          "%s package %s is whole: missing %s, more %s; failed starts: %s" %
                          (kind, name, sorted(missing), sorted((found or set()) - (expected or set())),
                           failed_starts))
            os.remove(path)
        staging = os.path.join(self.packages, "CaseloomTmp")
        e2e.check(not os.path.exists(staging), "no staging folder is left (it holds %s)"
                  % (sorted(os.listdir(staging)) if os.path.isdir(staging) else None))
        if len(e2e.failures) > failures_before:
            self.failed_rounds += 1
            # What the runs of the round said, for the cause.
            print("\n".join("    log: " + line for line in grown_text(self.log, log_offset).splitlines()[-60:]))
            return False
        return True

    def silent_runs(self, count, round_number):
        return [silent_run(self.tool, self.env, "together-%d-%d@example.com" % (round_number, i))
                for i in range(count)]


def main():
    tool, fake_msinfo32, tests = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    together = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    started = time.monotonic()
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-together-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = e2e.local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        with open(os.path.join(local, "Support.ini"), "wb") as ini:
            ini.write("[Common]\r\nAutoSend=0\r\n".encode("utf-16"))
        service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
        env = dict(env, **service.environment())

        checked = Rounds(prefix, packages, tool, tests, env)
        # What a package of each kind holds when it is made alone, by a run none of whose program
        # starts got stuck.
        for _ in range(3):
            offset = file_size(checked.log)
            e2e.check(checked.run_round([silent_run(tool, env, "alone@example.com")]), "a silent run alone")
            if FAILED_START not in grown_text(checked.log, offset):
                break
            checked.expected.pop("silent", None)
        e2e.check("silent" in checked.expected, "a silent run alone makes a whole package")
        e2e.check(checked.run_round([package_thread(tests, env)]), "the package thread alone")
        for number in range(rounds):
            if number % 2 == 0:
                runs = checked.silent_runs(together, number)
            else:
                runs = [package_thread(tests, env)] + checked.silent_runs(together - 1, number)
            round_started = time.monotonic()
            passed = checked.run_round(runs)
            print("round %d (%s): %s in %.0f s" % (number, "silent runs" if number % 2 == 0 else "beside the thread",
                                                  "passed" if passed else "FAILED", time.monotonic() - round_started),
                  flush=True)
        with open(os.path.join(packages, "support.log"), "rb") as file:
            log = file.read().decode("utf-8", "replace")
        removed = [line for line in log.splitlines() if line.find("Removed ") >= 0 and '.zip"' in line]
        e2e.check(not removed, "no run removed another's package: %s" % removed[:3])
        print("%d rounds of %d runs at once: %d failed, %d packages lacking what a stuck start or an unanswered "
              "source did not make, %.0f s" % (rounds, together, checked.failed_rounds, checked.lacking_explained,
                                               time.monotonic() - started))
    print("runs together: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
