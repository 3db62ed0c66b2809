#!/usr/bin/env python3
"""Checks the LZMA packer (packer_tool.exe under Wine) against xz and 7-Zip.

For each sample: the packer's stream has the header xz expects (0x5d, 8 MiB dictionary, the real
size) and `xz --format=lzma -dc` and `7zz t` accept it and restore the sample; the packer restores
`xz --format=lzma -9` output (unknown size, end mark); a cut xz stream fails with code 1 and
leaves no output file. Fails listing every problem.

usage: packer_peer_check.py PACKER_TOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively each takes a second or less.
BOUND_SECONDS = setup_bounds.hang_bound(60)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def samples():
    rng = random.Random(5)
    text = b"".join(b"log line %d of the sample\r\n" % i for i in range(40000))
    return [
        ("empty", b""),
        ("one", b"x"),
        ("text", text),
        ("random", bytes(rng.getrandbits(8) for _ in range(300000))),
    ]


def main():
    tool = sys.argv[1]
    wine_run = os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run")
    problems = []
    folder = tempfile.mkdtemp(dir=os.environ.get("CASELOOM_BUILD_DIR"))
    try:
        def packer(operation, source, target):
            result = subprocess.run([wine_run, tool, operation, windows_path(source), windows_path(target)],
                                    capture_output=True, timeout=BOUND_SECONDS)
            return result.returncode, result.stdout.decode(errors="replace")

        for name, data in samples():
            source = os.path.join(folder, name + ".bin")
            packed = os.path.join(folder, name + ".lzma")
            with open(source, "wb") as f:
                f.write(data)
            code, out = packer("compress", source, packed)
            if code != 0:
                problems.append(f"{name}: compress failed {code} {out}")
                continue
            with open(packed, "rb") as f:
                stream = f.read()
            props, dictionary, size = struct.unpack("<BIQ", stream[:13])
            if (props, dictionary, size) != (0x5D, 0x800000, len(data)):
                problems.append(f"{name}: header {props:#x} {dictionary:#x} {size}")
            restored = subprocess.run(["xz", "--format=lzma", "-dc", packed], capture_output=True,
                                      timeout=BOUND_SECONDS)
            if restored.returncode != 0 or restored.stdout != data:
                problems.append(f"{name}: xz -dc gives {restored.returncode} {restored.stderr!r}")
            tested = subprocess.run(["7zz", "t", packed], capture_output=True, timeout=BOUND_SECONDS)
            if tested.returncode != 0 or b"Everything is Ok" not in tested.stdout:
                problems.append(f"{name}: 7zz t fails {tested.stdout[-200:]!r}")

            xz_packed = os.path.join(folder, name + ".xz.lzma")
            with open(xz_packed, "wb") as f:
                f.write(subprocess.run(["xz", "--format=lzma", "-9", "-c", source], check=True,
                                       capture_output=True, timeout=BOUND_SECONDS).stdout)
            back = os.path.join(folder, name + ".back")
            code, out = packer("decompress", xz_packed, back)
            if code != 0:
                problems.append(f"{name}: decoding xz output failed {code} {out}")
            else:
                with open(back, "rb") as f:
                    if f.read() != data:
                        problems.append(f"{name}: xz output decoded to other bytes")

        cut = os.path.join(folder, "cut.lzma")
        with open(os.path.join(folder, "text.xz.lzma"), "rb") as f:
            whole = f.read()
        with open(cut, "wb") as f:
            f.write(whole[: len(whole) // 2])
        cut_out = os.path.join(folder, "cut.out")
        code, out = packer("decompress", cut, cut_out)
        if code != 1 or not out.startswith("error 1 "):
            problems.append(f"cut stream: {code} {out}")
        if os.path.exists(cut_out):
            problems.append("cut stream: the output file stayed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for problem in problems:
        print("FAIL", problem)
    print("packer peer check:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
