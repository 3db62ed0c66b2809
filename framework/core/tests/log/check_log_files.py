#!/usr/bin/env python3
"""Outside check of framework log files: runs log_demo.exe under Wine and verifies what it wrote.

Checks the byte-order mark, the line header (format, level names, UTC time), CR LF line ends,
the indentation of continuation lines, that only the newest 1,024 early records were kept and
in order, rotation to ".old" under a small limit, that private records decode with the key, the
writer thread's order, and that BOM-less files (".LOG" in capitals, and a name not ending in
".log") are handled without hanging.

Environment: CASELOOM_SOURCE_DIR and CASELOOM_BUILD_DIR (set by ctest).
"""
import base64
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for the program: natively it takes a second.
BOUND_SECONDS = setup_bounds.hang_bound(30)

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
BUILD = os.environ["CASELOOM_BUILD_DIR"]
DEMO = os.path.join(BUILD, "framework", "core", "tests", "log_demo.exe")
KEY = bytes.fromhex("7c2e91d04ab358f6e03d1a9b64c7f285")
BOM = b"\xef\xbb\xbf"
HEADER = re.compile(
    r"\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\] "
    r"\[(debug  |block  |info   |fnction|notice |warning|thread |error  |fatal  )\] "
    r"\[([^\]]{11})\] \[([ \d]{5}):([ \d]{5})\] ")
INDENT = " " * 64

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def records(path):
    """The records of a log file as (level, tag, text) with continuation lines joined by LF."""
    data = open(path, "rb").read()
    name = os.path.basename(path)
    if not check(data.startswith(BOM), f"{name}: no byte-order mark"):
        return []
    body = data[len(BOM):]
    check(body.endswith(b"\r\n") or not body, f"{name}: last line not ended by CR LF")
    check(b"\n" not in body.replace(b"\r\n", b""), f"{name}: LF without CR")
    check(b"\r\r\n" not in body, f"{name}: CR CR LF")
    result = []
    now = datetime.datetime.utcnow()
    for line in body.decode("utf-8").split("\r\n")[:-1]:
        if line.startswith(INDENT):
            if check(result, f"{name}: continuation line first"):
                result[-1][2] += "\n" + line[len(INDENT):]
            continue
        match = HEADER.match(line)
        if not check(match, f"{name}: bad header: {line!r}"):
            continue
        stamp = datetime.datetime(*(int(part) for part in match.groups()[:6]))
        check(abs((now - stamp).total_seconds()) < 600, f"{name}: time is not UTC now: {line[:25]}")
        result.append([match.group(8).rstrip(), match.group(9).rstrip("\0 "), line[match.end():]])
    return result


def texts(path):
    return [text for _, _, text in records(path)]


def unscramble(text):
    check(text.startswith("~") and re.fullmatch(r"~[A-Za-z0-9+/=]*", text), f"not a private text: {text!r}")
    raw = bytes(b ^ KEY[i % 16] for i, b in enumerate(base64.b64decode(text[1:])))
    prefix, _, message = raw.decode("utf-8").partition(" ")
    check(re.fullmatch(r"[a-y]{0,4}", prefix), f"bad random prefix {prefix!r}")
    return message


def main():
    folder = os.path.join(BUILD, "log_demo_output")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "UPPER.LOG"), "wb") as f:
        f.write(b"legacy\r\n")
    with open(os.path.join(folder, "plain.txt"), "wb") as f:
        f.write(b"not a log")

    windows_folder = "Z:" + os.path.abspath(folder).replace("/", "\\")
    # Output goes through files: a wineserver started by this run would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run([os.path.join(SOURCE, "scripts", "wine-run"), DEMO, windows_folder],
                             stdout=out, stderr=err, timeout=BOUND_SECONDS)
        out.seek(0)
        err.seek(0)
        output = out.read().decode("utf-8", "replace").replace("\r\n", "\n")
        errors = err.read().decode("utf-8", "replace")
    check(run.returncode == 0, f"log_demo exited with {run.returncode}: {errors}")
    check(output.rstrip().endswith("done"), f"log_demo did not finish: {output!r}")
    check("plain.txt opened: no" in output, "a BOM-less non-.log file was not refused")
    check("UPPER.LOG opened: yes" in output, "UPPER.LOG was not opened")

    def path(name):
        return os.path.join(folder, name)

    early = texts(path("early.log"))
    check(early == [f"early {i:04d}" for i in range(476, 1500)] + ["opened"],
          f"early.log: {len(early)} records, first {early[:1]}, last {early[-2:]}")

    check(os.path.exists(path("rotate.log.old")), "rotate.log was never rotated")
    old, current = records(path("rotate.log.old")), records(path("rotate.log"))
    numbers = [int(text.split()[1]) for _, _, text in old + current]
    check(numbers == list(range(numbers[0], 120)) if numbers else False, f"rotation records out of order: {numbers}")
    check(all(level == "notice" and tag == "rotation" for level, tag, _ in old + current), "rotation levels/tags")
    check(os.path.getsize(path("rotate.log")) < 2000 + 100, "rotate.log grew past its limit by more than a line")
    check(2000 <= os.path.getsize(path("rotate.log.old")) < 2000 + 100, "rotate.log.old size not at the limit")
    leftovers = [n for n in os.listdir(folder) if ".to_rotate." in n or ".to_delete." in n or ".tmp." in n]
    check(not leftovers, f"temporary files left: {leftovers}")

    lines = records(path("lines.log"))
    check([text for _, _, text in lines] == [
        "first\nsecond\nthird", "crlf one\ncrlf two", "wide \u00e9t\u00e9 and narrow", "narrow with \u20ac",
        "saving\nException: disk full"], f"lines.log: {lines}")
    check([level for level, _, _ in lines] == ["warning", "info", "info", "error", "error"], "lines.log levels")
    check(all(tag == "log_demo" for _, tag, _ in lines), "lines.log tags")

    private = texts(path("private.log"))
    check(all("\n" not in text for text in private), "a private record spans two lines")
    decoded = [unscramble(text) for text in private]
    check(decoded == [f"private {i}: secret \u00e9" for i in range(5)] +
          ["multi\n" + INDENT + "line secret", "private failure", "Exception: hidden failure"],
          f"private.log decodes to {decoded}")

    check(texts(path("writer.log")) == [f"threaded {i:03d}" for i in range(300)], "writer.log order")

    check(open(path("UPPER.LOG.old"), "rb").read() == b"legacy\r\n", "UPPER.LOG.old lost the legacy content")
    check(texts(path("UPPER.LOG")) == ["after the legacy content"], "UPPER.LOG content")
    check(open(path("plain.txt"), "rb").read() == b"not a log", "plain.txt was changed")

    if failures:
        print("\n".join(failures))
        print(f"{len(failures)} checks failed")
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("log files check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
