#!/usr/bin/env python3
"""Checks hashtool's digests and checksums against python.

Writes random files (fixed seed) of every length from 0 to 300 bytes, of block-boundary lengths
after many whole blocks and around hashtool's update size, and of 1 MiB + 7 bytes, into a
temporary folder of the build; runs "hashtool digest" once over all of them under Wine and
compares every printed line "<family>-<variant> <hex digest> <file>" with the peer of its
family: hashlib's sha256, sha1 and md5, zlib.crc32, and a table-driven CRC-32C written here.
Fails listing the mismatches, and when a file lacks a row that must always be present.

usage: digest_peer_check.py HASHTOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively each takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(60)


def crc32c_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
        table.append(crc)
    return table


CRC32C_TABLE = crc32c_table()


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = (crc >> 8) ^ CRC32C_TABLE[(crc ^ byte) & 0xFF]
    return crc ^ 0xFFFFFFFF


# Peer of every family hashtool prints, as a function from bytes to hex text; a new family in
# the tool needs a peer here.
PEERS = {
    "sha256": lambda data: hashlib.sha256(data).hexdigest(),
    "plain_sha256": lambda data: hashlib.sha256(data).hexdigest(),
    "sha1": lambda data: hashlib.sha1(data).hexdigest(),
    "md5": lambda data: hashlib.md5(data).hexdigest(),
    "crc32": lambda data: "%08x" % zlib.crc32(data),
    "crc32c": lambda data: "%08x" % crc32c(data),
}
# Rows every processor this program runs on has (SSSE3 at least).
ALWAYS_PRESENT = {
    "sha256-x86", "sha256-ssse3", "sha256-engine", "sha1-portable", "md5-portable", "plain_sha256-portable",
    "crc32-slice8", "crc32-slice4", "crc32c-slice8", "crc32c-slice4",
}

BLOCK_BOUNDARIES = (55, 56, 63, 64, 65, 119, 120, 127, 128)
HASHTOOL_PIECE = 65537


def file_lengths():
    lengths = set(range(0, 301))
    lengths.update(64 * 100 + b for b in BLOCK_BOUNDARIES)
    lengths.update(HASHTOOL_PIECE + d for d in (-1, 0, 1, 63, 64))
    lengths.add((1 << 20) + 7)
    return sorted(lengths)


def windows_path(path):
    # Wine maps the Linux root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    hashtool = sys.argv[1]
    source = os.environ["CASELOOM_SOURCE_DIR"]
    build = os.environ["CASELOOM_BUILD_DIR"]
    if crc32c(b"123456789") != 0xE3069283:
        print("the CRC-32C peer misses its check value")
        return 1
    generator = random.Random(20240601)

    with tempfile.TemporaryDirectory(prefix="hashing_peer_check.", dir=build) as folder:
        expected = {}  # Windows path -> file content
        peer_digests = {}  # (family, Windows path) -> hex text
        for length in file_lengths():
            path = os.path.join(folder, "f%d.bin" % length)
            content = generator.randbytes(length)
            with open(path, "wb") as f:
                f.write(content)
            expected[windows_path(path)] = content

        command = [os.path.join(source, "scripts", "wine-run"), hashtool, "digest"] + list(expected)
        result = subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)
        if result.returncode != 0:
            print("hashtool failed with exit code %d:\n%s" % (result.returncode, result.stderr.decode(errors="replace")))
            return 1

        problems = []
        seen = {path: set() for path in expected}
        for line in result.stdout.decode("utf-8").splitlines():
            line = line.rstrip("\r")
            if not line:
                continue
            parts = line.split(" ", 2)
            if len(parts) != 3 or parts[2] not in expected:
                problems.append("unexpected line: %r" % line)
                continue
            label, digest, path = parts
            family = label.split("-", 1)[0]
            peer = PEERS.get(family)
            if peer is None:
                problems.append("no peer for %s" % label)
                continue
            seen[path].add(label)
            if (family, path) not in peer_digests:
                peer_digests[(family, path)] = peer(expected[path])
            want = peer_digests[(family, path)]
            if digest != want:
                problems.append("%s %s: got %s, want %s (%d bytes)" % (label, path, digest, want, len(expected[path])))

        row_sets = {frozenset(rows) for rows in seen.values()}
        for path, rows in seen.items():
            missing = ALWAYS_PRESENT - rows
            if missing:
                problems.append("%s: missing rows %s" % (path, ", ".join(sorted(missing))))
        if len(row_sets) > 1:
            problems.append("files got different row sets: %s" % sorted(sorted(rows) for rows in row_sets))

        labels = sorted(set().union(*seen.values()))
        print("checked %d files with rows %s" % (len(expected), " ".join(labels)))
        for problem in problems[:50]:
            print("MISMATCH " + problem)
        if problems:
            print("%d problems" % len(problems))
            return 1
        print("all digests match their peers")
        return 0


if __name__ == "__main__":
    sys.exit(main())
