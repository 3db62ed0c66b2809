#!/usr/bin/env python3
"""Checks file digests (zel::root::digest::of_file) against python's hashlib.

Writes files around the 32 MiB window size (0, 1, 32 MiB - 1, 32 MiB, 32 MiB + 1 and 70 MiB
bytes from a seeded generator) into a temporary folder of the build, runs file_digest_tool once
over all of them under Wine and compares each printed digest with hashlib's. With --large it
checks one sparse file of 4 GiB + 32 MiB + 1 bytes instead (the 64-bit window offsets; slow).
Prints, for the largest file, the throughput of of_file next to that of the same engine over the
bytes in memory (the cost of the mapped windows) and of hashlib (information only).

usage: check_file_digests.py [--large] FILE_DIGEST_TOOL_EXE
       (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program, on files of gigabytes with --large: natively minutes.
BOUND_SECONDS = setup_bounds.hang_bound(400)

MIB = 1 << 20
WINDOW = 32 * MIB
SMALL_SIZES = (0, 1, WINDOW - 1, WINDOW, WINDOW + 1, 70 * MIB)
LARGE_SIZE = (4 << 30) + WINDOW + 1
# Bytes written into the sparse file: at both ends and on both sides of 4 GiB.
LARGE_MARKS = (0, (4 << 30) - 1, 4 << 30, LARGE_SIZE - 1)


def windows_path(path):
    # Wine maps the Linux root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_small_files(folder):
    generator = random.Random(20240611)
    paths = []
    for size in SMALL_SIZES:
        path = os.path.join(folder, "f%d.bin" % size)
        with open(path, "wb") as f:
            f.write(generator.randbytes(size))
        paths.append(path)
    return paths


def write_large_file(folder):
    path = os.path.join(folder, "sparse.bin")
    with open(path, "wb") as f:
        f.truncate(LARGE_SIZE)
        for offset in LARGE_MARKS:
            f.seek(offset)
            f.write(b"\x5a")
    return [path]


def peer_digest(path):
    digest = hashlib.sha256()
    start = time.perf_counter()
    with open(path, "rb") as f:
        while chunk := f.read(8 * MIB):
            digest.update(chunk)
    return digest.hexdigest(), time.perf_counter() - start


def mib_per_second(size, seconds):
    return size / MIB / max(seconds, 1e-6)


def main():
    args = sys.argv[1:]
    large = "--large" in args
    args = [a for a in args if a != "--large"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    tool = args[0]
    source = os.environ["CASELOOM_SOURCE_DIR"]
    build = os.environ["CASELOOM_BUILD_DIR"]

    with tempfile.TemporaryDirectory(prefix="file_digests.", dir=build) as folder:
        paths = write_large_file(folder) if large else write_small_files(folder)
        command = [os.path.join(source, "scripts", "wine-run"), tool] + [windows_path(p) for p in paths]
        result = subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)
        lines = [line.rstrip("\r") for line in result.stdout.decode("utf-8", "replace").splitlines() if line.strip()]
        if result.returncode != 0 or len(lines) != len(paths):
            print("file_digest_tool failed (exit code %d):\n%s\n%s" %
                  (result.returncode, "\n".join(lines), result.stderr.decode(errors="replace")))
            return 1

        problems = []
        for path, line in zip(paths, lines):
            ours, milliseconds, memory_milliseconds, printed_path = line.split(" ", 3)
            expected, peer_seconds = peer_digest(path)
            size = os.path.getsize(path)
            if printed_path != windows_path(path) or ours != expected:
                problems.append("%d bytes: %s, hashlib %s (%s)" % (size, ours, expected, line))
            if size == max(os.path.getsize(p) for p in paths) and size > 0:
                ours_rate = mib_per_second(size, float(milliseconds) / 1000)
                peer_rate = mib_per_second(size, peer_seconds)
                # The tool times the engine in memory only for files it can read whole.
                memory = ""
                if float(memory_milliseconds) > 0:
                    memory_rate = mib_per_second(size, float(memory_milliseconds) / 1000)
                    memory = "; engine in memory %.0f MiB/s (of_file / memory %.2f)" % (
                        memory_rate, ours_rate / memory_rate)
                print("%d bytes: of_file %.0f MiB/s%s; hashlib read + hash %.0f MiB/s (of_file / hashlib %.2f)" %
                      (size, ours_rate, memory, peer_rate, ours_rate / peer_rate))
        if problems:
            print("digest mismatches:\n" + "\n".join(problems))
            return 1
        print("%d file digests match hashlib" % len(paths))
        return 0


if __name__ == "__main__":
    sys.exit(main())
