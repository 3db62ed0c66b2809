#!/usr/bin/python3
"""Runs the package thread's submission cases (PackageSubmission.*) against the stand-in support
service and checks what the service received: no ticket after a Cancel that came before the
submission, one ticket and no stored package after a Cancel during it (also when the ticket's
answer then fails), no ticket for a package that met a full disk.

  package_submission_check.py CASELOOM_GENERATION_TESTS.exe
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
WINE_RUN = os.path.join(SOURCE, "scripts", "wine-run")
sys.path.insert(0, os.path.join(SOURCE, "tools", "support_service"))
import stand_in  # noqa: E402
import setup_bounds  # noqa: E402  (scripts/, which stand_in puts on the path)

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text)


def main():
    with tempfile.TemporaryDirectory(prefix="caseloom-package-submission-") as state:
        with stand_in.running(state) as service:
            env = dict(os.environ, CASELOOM_TEST_SERVICE_PORT=str(service.https_port),
                       CASELOOM_TEST_HTTP_PORT=str(service.http_port), CASELOOM_TEST_SERVICE_STATE=state)
            # A hang detector for the test executable; its own watchdog ends a hung test.
            result = subprocess.run([WINE_RUN, sys.argv[1], "--gtest_filter=PackageSubmission.*"],
                                    env=dict(env, CASELOOM_WINE_TIMEOUT=str(setup_bounds.hang_bound(300))),
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                    timeout=setup_bounds.hang_bound(300) + 60)
            print(result.stdout)
            check(result.returncode == 0, "the cases exited with %d" % result.returncode)
            check("SKIPPED" not in result.stdout, "the cases were skipped")
            tickets = []
            for name in sorted(glob.glob(os.path.join(state, "tickets", "*.json"))):
                with open(name, encoding="utf-8") as f:
                    tickets.append(json.load(f))
            emails = [dict(t["pairs"]).get("email") for t in tickets]
            check("between@b.c" not in emails, "a Cancel before the submission sends no ticket: %s" % emails)
            check("full-disk@b.c" not in emails, "a package that met a full disk sends no ticket: %s" % emails)
            for email in ("scenario-hold@b.c", "scenario-hold500@b.c"):
                held = [t for t in tickets if dict(t["pairs"]).get("email") == email]
                check(len(held) == 1, "%s: one ticket, no second attempt (%d)" % (email, len(held)))
                for ticket in held:
                    check(service.package("0aff%08x" % ticket["number"]) is None, "%s: no package stored" % email)
    print("%d failed checks" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
