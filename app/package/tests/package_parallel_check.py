#!/usr/bin/env python3
"""Checks packages filled from many threads at once (package_tool.exe under Wine) with outside tools.

Makes a few hundred files of mixed sizes (empty ones, small and medium texts, a few MB of
incompressible data under deflated and stored names, one large compressible log, names in
folders and with non-ASCII letters), packs them with 12 threads plus one batch into a classic,
a zip64 and a password-protected package, and checks each with python's zipfile (testzip, the
names once each, sizes, CRC-32 against zlib, the contents, flags) and with `7zz t`, and that the
staging folder is empty afterwards. Then packs files whose names meet only after the zip's cut in
folders that leave room for 3, 2 and 1 characters (hidden files, a first letter of two UTF-8
bytes among them) and checks with `unzip -t`, python's zipfile and 7-Zip's listing that every
name is there once, and that `unzip` extracts each file into its own folder. Fails listing every
problem.

usage: package_parallel_check.py PACKAGE_TOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import os
import random
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively each takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(60)

THREADS = 12
PASSWORD = "secret"
STORED_SUFFIXES = (".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def text_like(rng, size):
    words = [b"service", b"started", b"scan", b"update", b"error", b"0x80070005", b"module", b"ok", b"\r\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def make_sources(folder, rng):
    """(archive name, path, content) of every file."""
    files = [("empty%d.txt" % i, b"") for i in range(8)]
    files += [("tiny\\t%03d.log" % i, text_like(rng, rng.randint(1, 200))) for i in range(120)]
    files += [("logs\\m%03d.log" % i, text_like(rng, rng.randint(1000, 120000))) for i in range(150)]
    files += [("noise%d.bin" % i, rng.randbytes(1500000)) for i in range(2)]
    files += [("dumps\\packed%d.zip" % i, rng.randbytes(1200000)) for i in range(2)]
    files += [("Grö\u00dfe\\bericht.txt", text_like(rng, 5000)), ("naïve.log", text_like(rng, 7000))]
    files += [("big\\trace.log", text_like(rng, 12000000))]
    rng.shuffle(files)
    sources = []
    for index, (name, content) in enumerate(files):
        path = os.path.join(folder, "src", "%03d.dat" % index)
        with open(path, "wb") as f:
            f.write(content)
        sources.append((name, path, content))
    return sources


def run_tool(tool, folder, label, sources, options):
    work = os.path.join(folder, label)
    os.makedirs(work)
    list_path = os.path.join(work, "files.list")
    with open(list_path, "w", encoding="utf-8", newline="\n") as f:
        for name, path, _ in sources:
            f.write("%s\t%s\n" % (name, windows_path(path)))
    archive = os.path.join(work, "package.zip")
    command = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool, windows_path(archive),
               windows_path(list_path), str(THREADS)] + options
    return archive, subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)


def check(problems, archive, sources, password):
    def expect(condition, text):
        if not condition:
            problems.append("%s: %s" % (os.path.basename(os.path.dirname(archive)), text))
        return condition

    seven = ["7zz", "t"] + (["-p" + password] if password else []) + [archive]
    result = subprocess.run(seven, capture_output=True, timeout=BOUND_SECONDS)
    expect(result.returncode == 0 and b"Everything is Ok" in result.stdout,
           "7zz t failed:\n" + result.stdout.decode(errors="replace")[-2000:])
    with zipfile.ZipFile(archive) as z:
        if password:
            z.setpassword(password.encode())
        expect(z.testzip() is None, "testzip found a bad entry")
        infos = z.infolist()
        names = [i.filename for i in infos]
        expect(len(names) == len(set(names)), "a name appears twice")
        expected = {name.replace("\\", "/"): content for name, _, content in sources}
        expect(set(names) == set(expected), "names differ: missing %s, unexpected %s" % (
            sorted(set(expected) - set(names))[:5], sorted(set(names) - set(expected))[:5]))
        for info in infos:
            content = expected.get(info.filename)
            if content is None:
                continue
            stored = os.path.splitext(info.filename)[1].lower() in STORED_SUFFIXES
            flags = (0x0009 if password else 0) | (0 if stored else 0x0002)
            if any(ord(ch) > 127 for ch in info.filename):
                flags |= 0x0800
            expect(info.flag_bits == flags, "%s: flags %#06x, expected %#06x" % (info.filename, info.flag_bits, flags))
            expect(info.compress_type == (zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED),
                   "%s: method %d" % (info.filename, info.compress_type))
            expect(info.file_size == len(content), "%s: size %d, expected %d" % (info.filename, info.file_size,
                                                                                  len(content)))
            expect(info.CRC == zlib.crc32(content), "%s: CRC differs" % info.filename)
            expect(z.read(info) == content, "%s: content differs" % info.filename)


def long_folder(length, letter):
    """An archive folder of the given length, in parts a file system holds."""
    return "a" * 100 + "\\" + "b" * 100 + "\\" + letter * (length - 202)


def make_long_name_sources(folder):
    """(archive name, path, content) of files whose names meet after the cut, and the folders."""
    rows = [(long_folder(255, "d"), ["abc%s%03d.log" % ("x" * 150, i) for i in range(100)]),
            (long_folder(256, "c"), ["ab%s%03d.log" % ("x" * 150, i) for i in range(100)]),
            (long_folder(257, "e"), [".hidden-one.txt", ".hidden-two.txt", "p.txt", "\u00e9t\u00e9.txt"]
             + ["x%s%03d.log" % ("x" * 150, i) for i in range(20)])]
    sources = []
    for row, (archive_folder, names) in enumerate(rows):
        for index, name in enumerate(names):
            content = ("long name row %d file %d\n" % (row, index)).encode()
            path = os.path.join(folder, "src", "long%d-%03d.dat" % (row, index))
            with open(path, "wb") as f:
                f.write(content)
            sources.append((archive_folder + "\\" + name, path, content))
    return sources, [archive_folder.replace("\\", "/") for archive_folder, _ in rows]


def check_long_names(problems, archive, sources, folders, work):
    def expect(condition, text):
        if not condition:
            problems.append("long names: " + text)
        return condition

    result = subprocess.run(["unzip", "-t", archive], capture_output=True, timeout=BOUND_SECONDS)
    expect(result.returncode == 0 and b"No errors detected" in result.stdout,
           "unzip -t failed:\n" + result.stdout.decode(errors="replace")[-2000:])
    with zipfile.ZipFile(archive) as z:
        names = [i.filename for i in z.infolist()]
    expect(len(names) == len(sources), "%d entries for %d files" % (len(names), len(sources)))
    expect(len({n.lower() for n in names}) == len(names), "a name appears twice: %s" % sorted(
        n for n in names if [m.lower() for m in names].count(n.lower()) > 1)[:4])
    listing = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True,
                             timeout=BOUND_SECONDS).stdout.decode("utf-8")
    listed = [line[len("Path = "):] for line in listing.splitlines() if line.startswith("Path = ")][1:]
    expect(sorted(listed) == sorted(names), "7-Zip lists other names than python's zipfile")
    # Every file lands in its own folder, none overwrites another, none is left out.
    out = os.path.join(work, "extracted")
    result = subprocess.run(["unzip", "-q", "-o", archive, "-d", out], capture_output=True, timeout=BOUND_SECONDS)
    expect(result.returncode == 0, "unzip could not extract everything (%d):\n%s" % (
        result.returncode, (result.stdout + result.stderr).decode(errors="replace")[-2000:]))
    extracted = {}
    for root, _, files in os.walk(out):
        for file in files:
            with open(os.path.join(root, file), "rb") as f:
                extracted[f.read()] = os.path.relpath(root, out).replace(os.sep, "/")
    for name, _, content in sources:
        folder = name.rsplit("\\", 1)[0].replace("\\", "/")
        expect(extracted.get(content) == folder, "%r extracted to %r, not into its folder" % (
            name[-24:], (extracted.get(content) or "nothing")[-24:]))
    expect(set(folders) == set(extracted.values()), "files extracted outside the folders")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory(prefix="package_parallel_check.", dir=os.environ["CASELOOM_BUILD_DIR"]) as folder:
        os.makedirs(os.path.join(folder, "src"))
        sources = make_sources(folder, random.Random(20261212))
        for label, options, password in (("classic", [], None), ("zip64", ["zip64"], None),
                                         ("password", ["password=" + PASSWORD], PASSWORD)):
            archive, result = run_tool(tool, folder, label, sources, options)
            output = result.stdout.decode(errors="replace")
            if result.returncode != 0 or ("added %d" % len(sources)) not in output:
                problems.append("%s: package_tool failed (%d), not every file added or staging left:\n%s%s" % (
                    label, result.returncode, output, result.stderr.decode(errors="replace")))
                continue
            check(problems, archive, sources, password)
            print("%s: %d entries checked" % (label, len(sources)))
        long_sources, long_folders = make_long_name_sources(folder)
        archive, result = run_tool(tool, folder, "long-names", long_sources, [])
        output = result.stdout.decode(errors="replace")
        if result.returncode != 0 or ("added %d" % len(long_sources)) not in output:
            problems.append("long names: package_tool failed (%d), not every file added or staging left:\n%s%s" % (
                result.returncode, output, result.stderr.decode(errors="replace")))
        else:
            check_long_names(problems, archive, long_sources, long_folders, os.path.dirname(archive))
            print("long names: %d entries checked" % len(long_sources))
    for problem in problems:
        print("problem: " + problem)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
