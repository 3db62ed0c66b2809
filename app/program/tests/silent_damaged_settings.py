#!/usr/bin/env python3
"""A silent package with a damaged settings file: %LOCALAPPDATA%\\Support.ini is a sparse file of
250 MB without a byte-order mark, far larger than any settings file, which the tool would convert
to Unicode before its first write. The run must end by itself within its time limit, print its
result and end with it, make and send its package with the settings it can read, leave the
damaged file as it was and say so in support.log.

Usage: silent_damaged_settings.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import os
import subprocess
import sys
import time

import silent_e2e as e2e
import silent_full_disk

DAMAGED_BYTES = 250 << 20
# A bound with a wide margin, not a speed: a whole package on a loaded, emulated machine.
RUN_LIMIT_SECONDS = 420


def main():
    caseloom_exe, fake_msinfo32, ca_tool = sys.argv[1], sys.argv[2], sys.argv[3]
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-damaged-settings-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        local = e2e.local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        support_ini = os.path.join(local, "Support.ini")
        with open(support_ini, "wb") as file:
            file.truncate(DAMAGED_BYTES)

        service = stack.enter_context(e2e.stand_in.running(os.path.join(work, "service")))
        env = dict(env, **service.environment())
        e2e.import_test_ca(ca_tool, service, env)

        email = "damaged-settings@example.com"
        started = time.monotonic()
        try:
            code, out = silent_full_disk.run_silent(env, caseloom_exe, email)
        except subprocess.TimeoutExpired:
            code, out = None, b""
        elapsed = time.monotonic() - started
        e2e.check(elapsed < RUN_LIMIT_SECONDS, "the run ends within %d s (took %.0f s)" % (RUN_LIMIT_SECONDS, elapsed))
        e2e.check(code == 0, "exit code 0, the package was made and sent (got %s)" % code)
        e2e.check(out == b"Support file was uploaded", "the result text (got %r)" % out)
        e2e.check(len(e2e.zips_in(packages)) == 1, "one package (got %s)" % e2e.zips_in(packages))
        e2e.check(len(e2e.tickets_of(service, email)) == 1, "one ticket reached the service")
        with open(support_ini, "rb") as file:
            head = file.read(4)
        e2e.check(os.path.getsize(support_ini) == DAMAGED_BYTES and head == b"\0" * 4,
                  "Support.ini is left as it was (%d bytes, begins %r)" % (os.path.getsize(support_ini), head))
        log_path = os.path.join(packages, "support.log")
        log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
        e2e.check(b"Support.ini is left as it is" in log, "support.log says the settings file was left as it is")
    print("silent damaged settings: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    e2e.run_in_sandbox(main)
