#!/usr/bin/env python3
"""Large archives of the zip writer (a slow test: ctest runs it only with CASELOOM_SLOW_TESTS=1).

Under Wine, zip_tool.exe writes
  - a zip64 archive and a classic one, each with a small deflated file, a stored 4 GiB + 64 MiB
    file of zeros (sparse on disk) and a small file after it, so both archives end above
    4 GiB and the last entry starts above 4 GiB (the classic archive must switch to the zip64
    forms exactly where values need them);
  - a classic archive of exactly 65,535 entries and a zip64 archive of 65,536 entries;
and checks each with `unzip -t`, `7zz t` and python's zipfile (testzip, counts, zip64 fields).
Each archive is deleted after its checks. Needs about 9 GiB of free disk space at the peak.

usage: zip_large_check.py ZIP_TOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program on archives of gigabytes: natively each takes minutes.
BOUND_SECONDS = setup_bounds.hang_bound(1000)

BIG_SIZE = (4 << 30) + (64 << 20)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write_list(path, pairs):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for name, source in pairs:
            f.write("%s\t%s\n" % (name, windows_path(source)))


def run_tool(tool, archive, list_path, options):
    command = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool, windows_path(archive),
               windows_path(list_path)] + options
    env = dict(os.environ, CASELOOM_WINE_TIMEOUT=str(BOUND_SECONDS))
    return subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS + 60, env=env)


def check_tools(problems, archive, entries):
    for command, ok_text in ((["unzip", "-tq", archive], b"No errors detected"),
                             (["7zz", "t", archive], b"Everything is Ok")):
        result = subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)
        if result.returncode != 0 or ok_text not in result.stdout:
            problems.append("%s: %s failed:\n%s" % (os.path.basename(archive), command[0],
                                                    result.stdout.decode(errors="replace")[-1500:]))
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        if len(infos) != entries:
            problems.append("%s: python lists %d entries, not %d" % (os.path.basename(archive), len(infos), entries))
        bad = z.testzip()
        if bad is not None:
            problems.append("%s: testzip fails at %s" % (os.path.basename(archive), bad))
    return infos


def end_records(archive):
    with open(archive, "rb") as f:
        f.seek(-98, os.SEEK_END)
        tail = f.read()
    record = struct.unpack("<IQHHIIQQQQ", tail[:56])
    classic = struct.unpack("<IHHHHIIH", tail[76:])
    return record, classic


def big_archives(tool, folder, problems):
    small = os.path.join(folder, "small.txt")
    with open(small, "wb") as f:
        f.write(b"a small text file, deflated\r\n" * 100)
    big = os.path.join(folder, "zeros.bin")
    with open(big, "wb") as f:
        f.truncate(BIG_SIZE)  # sparse: reads give zeros without using the disk
    list_path = os.path.join(folder, "big.list")
    write_list(list_path, [("first.txt", small), ("big.zip", big), ("after.txt", small)])
    for label, options in (("zip64", ["zip64"]), ("classic", [])):
        archive = os.path.join(folder, "big_%s.zip" % label)
        result = run_tool(tool, archive, list_path, options)
        print("%s: zip_tool exit %d, %s" % (label, result.returncode, result.stdout.decode(errors="replace").strip()))
        if result.returncode != 0:
            problems.append("big %s: zip_tool failed" % label)
            continue
        size = os.path.getsize(archive)
        if size <= 1 << 32:
            problems.append("big %s: only %d bytes" % (label, size))
        infos = check_tools(problems, archive, 3)
        if len(infos) == 3:
            if infos[1].file_size != BIG_SIZE or infos[1].compress_size != BIG_SIZE or infos[1].compress_type != 0:
                problems.append("big %s: big entry sizes %d/%d" % (label, infos[1].file_size, infos[1].compress_size))
            if infos[2].header_offset <= 1 << 32:
                problems.append("big %s: last entry at %d" % (label, infos[2].header_offset))
            if label == "classic":
                # Only the values that need it take the zip64 forms.
                if infos[0].extract_version != 20 or infos[1].extract_version != 45 or infos[2].extract_version != 45:
                    problems.append("big classic: versions needed %r" % [i.extract_version for i in infos])
        record, classic = end_records(archive)
        if record[0] != 0x06064B50 or record[6] != 3 or classic[5] != 0xFFFFFFFF or classic[6] != 0xFFFFFFFF:
            problems.append("big %s: end records %r %r" % (label, record, classic))
        os.remove(archive)
    os.remove(big)


def many_entries(tool, folder, problems):
    tiny = os.path.join(folder, "tiny.txt")
    with open(tiny, "wb") as f:
        f.write(b"tiny")
    for label, count, options in (("classic", 65535, []), ("zip64", 65536, ["zip64"])):
        list_path = os.path.join(folder, "many_%s.list" % label)
        write_list(list_path, [("d%03d/f%05d.txt" % (i // 1000, i), tiny) for i in range(count)])
        archive = os.path.join(folder, "many_%s.zip" % label)
        result = run_tool(tool, archive, list_path, options)
        print("%s %d: zip_tool exit %d, %s" % (label, count, result.returncode,
                                                result.stdout.decode(errors="replace").strip()))
        if result.returncode != 0:
            problems.append("many %s: zip_tool failed" % label)
            continue
        check_tools(problems, archive, count)
        record, classic = end_records(archive)
        if record[0] != 0x06064B50 or record[6] != count or classic[3] != min(count, 0xFFFF):
            problems.append("many %s: end records %r %r" % (label, record, classic))
        os.remove(archive)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    with tempfile.TemporaryDirectory(prefix="zip_large_check.", dir=os.environ["CASELOOM_BUILD_DIR"]) as folder:
        many_entries(sys.argv[1], folder, problems)
        big_archives(sys.argv[1], folder, problems)
    for problem in problems:
        print("PROBLEM: " + problem)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
