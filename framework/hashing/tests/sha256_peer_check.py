#!/usr/bin/env python3
"""Checks hashtool's digests against python's hashlib.

Writes random files (fixed seed) of every length from 0 to 300 bytes, of block-boundary lengths
after many whole blocks and around hashtool's update size, and of 1 MiB + 7 bytes, into a
temporary folder of the build; runs "hashtool digest" once over all of them under Wine and
compares every printed line "<variant> <hex digest> <file>" with the peer digest of that file.
Fails listing the mismatches, and when a file lacks a variant that must always be present.

usage: sha256_peer_check.py HASHTOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import hashlib
import os
import random
import subprocess
import sys
import tempfile

# Peer of every variant label hashtool prints; a new row in the tool needs a peer here.
PEERS = {
    "x86": hashlib.sha256,
    "ssse3": hashlib.sha256,
    "avx": hashlib.sha256,
    "avx_bmi": hashlib.sha256,
    "shaext": hashlib.sha256,
    "engine": hashlib.sha256,
}
# Every processor this program runs on has SSSE3.
ALWAYS_PRESENT = {"x86", "ssse3", "engine"}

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
    generator = random.Random(20240601)

    with tempfile.TemporaryDirectory(prefix="hashing_peer_check.", dir=build) as folder:
        expected = {}  # Windows path -> file content
        for length in file_lengths():
            path = os.path.join(folder, "f%d.bin" % length)
            content = generator.randbytes(length)
            with open(path, "wb") as f:
                f.write(content)
            expected[windows_path(path)] = content

        command = [os.path.join(source, "scripts", "wine-run"), hashtool, "digest"] + list(expected)
        result = subprocess.run(command, capture_output=True, timeout=600)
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
            variant, digest, path = parts
            peer = PEERS.get(variant)
            if peer is None:
                problems.append("no peer for variant %s" % variant)
                continue
            seen[path].add(variant)
            want = peer(expected[path]).hexdigest()
            if digest != want:
                problems.append("%s %s: got %s, want %s (%d bytes)" % (variant, path, digest, want, len(expected[path])))

        variant_sets = {frozenset(v) for v in seen.values()}
        for path, variants in seen.items():
            missing = ALWAYS_PRESENT - variants
            if missing:
                problems.append("%s: missing variants %s" % (path, ", ".join(sorted(missing))))
        if len(variant_sets) > 1:
            problems.append("files got different variant sets: %s" % sorted(sorted(s) for s in variant_sets))

        variants = sorted(set().union(*seen.values()))
        print("checked %d files with variants %s" % (len(expected), " ".join(variants)))
        for problem in problems[:50]:
            print("MISMATCH " + problem)
        if problems:
            print("%d problems" % len(problems))
            return 1
        print("all digests match hashlib")
        return 0


if __name__ == "__main__":
    sys.exit(main())
