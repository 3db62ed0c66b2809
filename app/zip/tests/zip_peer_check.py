#!/usr/bin/env python3
"""Checks archives of the zip writer (made by zip_tool.exe under Wine) with outside tools.

Builds the corpus (zip_corpus.py) and edge files in a temporary folder of the build, writes a
classic and a zip64 archive of them (and two with a password), and checks each with `unzip -t`, `7zz t`,
python's zipfile (testzip, entry fields, names) and zlib (every member inflates raw to its
source, CRC-32 equal), the "UT" blocks and fixed header values record by record, the end
records, the deflate edge sizes (empty file 03 00, random data n + 5 per 32,767-byte block,
100,000 equal bytes under 1 %), and every corpus member against zlib level 8 (no larger than
1.001 times). Files last written after 2106 or before 1970 must read, in 7-Zip's listing and
after `unzip`, with their clamped DOS time (no wrapped "UT" time). Fails listing every problem.

usage: zip_peer_check.py ZIP_TOOL_EXE   (environment: CASELOOM_SOURCE_DIR, CASELOOM_BUILD_DIR)
"""
import calendar
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zip_corpus  # noqa: E402

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively each takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(60)

MTIME = calendar.timegm((2021, 3, 4, 10, 20, 31))  # 10:20:31 UTC -> DOS time 10<<11 | 20<<5 | 15
ATIME = calendar.timegm((2021, 3, 5, 11, 0, 0))
STORED_SUFFIXES = (".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz")
SIZE_LIMIT = 1.001  # against zlib level 8


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def is_stored(name):
    dot = name.rfind(".")
    return dot >= 0 and name[dot:].lower() in STORED_SUFFIXES


def zlib_level8(data):
    c = zlib.compressobj(8, zlib.DEFLATED, -15, 8)
    return c.compress(data) + c.flush()


class checker:
    def __init__(self):
        self.problems = []

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)
        return condition


def make_sources(folder, corpus):
    """(archive name, path, content) of every entry: the corpus and the edge cases."""
    edge = [
        ("empty.txt", b""),
        ("same100k.txt", b"A" * 100000),
        ("dump.ZIP", b"already packed " * 50),
        ("a.GZ", b"gz " * 40),
        ("b.tgz", b"tgz " * 40),
        ("archive.zip.txt", b"text named like an archive " * 20),
        ("x.z7", b"not a stored suffix " * 20),
        ("noext", b"no suffix at all " * 20),
        ("folder.zip/readme", b"deflated: the suffix is .zip/readme " * 10),
        ("logs\\app\\trace.log", b"back slashes become slashes\r\n" * 30),
        ("M\u00fcller/\u65e5\u672c.txt", "non-ASCII name \u00e9\u00e8".encode("utf-8") * 10),
        ("n" * 300, b"a long name is cut to 259 characters"),
    ]
    sources = []
    for index, (name, content) in enumerate(edge):
        path = os.path.join(folder, "edge%02d.bin" % index)
        with open(path, "wb") as f:
            f.write(content)
        sources.append((name, path, content))
    for name, path in corpus.items():
        with open(path, "rb") as f:
            sources.append((name, path, f.read()))
    return sources


def expected_name(name):
    return name.replace("\\", "/")[:259]


def run_tool(tool, archive, sources, list_path, options):
    for _, path, _ in sources:
        os.utime(path, (ATIME, MTIME))
    with open(list_path, "w", encoding="utf-8", newline="\n") as f:
        for name, path, _ in sources:
            f.write("%s\t%s\n" % (name, windows_path(path)))
    command = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool,
               windows_path(archive), windows_path(list_path)] + options
    return subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)


def parse_extra(extra):
    blocks = {}
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        blocks[tag] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return blocks


def local_header(raw, offset):
    (signature, version, flags, method, time, date, crc, csize, usize, name_length,
     extra_length) = struct.unpack_from("<IHHHHHIIIHH", raw, offset)
    name = raw[offset + 30:offset + 30 + name_length]
    extra = raw[offset + 30 + name_length:offset + 30 + name_length + extra_length]
    return dict(signature=signature, version=version, flags=flags, method=method, time=time, date=date, crc=crc,
                csize=csize, usize=usize, name=name, extra=parse_extra(extra),
                data=offset + 30 + name_length + extra_length)


def check_tools(c, archive, password=None):
    unzip = ["unzip", "-t"] + (["-P", password] if password else []) + [archive]
    result = subprocess.run(unzip, capture_output=True, timeout=BOUND_SECONDS)
    c.expect(result.returncode == 0 and b"No errors detected" in result.stdout,
             "%s: unzip -t failed:\n%s" % (archive, result.stdout.decode(errors="replace")[-2000:]))
    seven = ["7zz", "t"] + (["-p" + password] if password else []) + [archive]
    result = subprocess.run(seven, capture_output=True, timeout=BOUND_SECONDS)
    c.expect(result.returncode == 0 and b"Everything is Ok" in result.stdout,
             "%s: 7zz t failed:\n%s" % (archive, result.stdout.decode(errors="replace")[-2000:]))
    with zipfile.ZipFile(archive) as z:
        if password:
            z.setpassword(password.encode())
        c.expect(z.testzip() is None, "%s: testzip found a bad member" % archive)


def check_listing(c, archive, sources):
    result = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, timeout=BOUND_SECONDS)
    text = result.stdout.decode(errors="replace")
    c.expect(text.count("Host OS = NTFS") == len(sources), "%s: 7zz does not list NTFS as host of every entry" % archive)
    deflated = sum(1 for name, _, _ in sources if not is_stored(expected_name(name)))
    c.expect(text.count("Method = Deflate:Maximum") == deflated, "%s: 7zz lists %d Deflate:Maximum entries, not %d" % (
        archive, text.count("Method = Deflate:Maximum"), deflated))


def check_entries(c, archive, sources, zip64):
    with open(archive, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
    if not c.expect(len(infos) == len(sources), "%s: %d entries, not %d" % (archive, len(infos), len(sources))):
        return {}
    sizes = {}
    for info, (name, path, content) in zip(infos, sources):
        label = "%s: %s" % (os.path.basename(archive), expected_name(name)[:40])
        stored = is_stored(expected_name(name))
        non_ascii = any(ord(ch) > 127 for ch in name)
        flags = (0 if stored else 0x0002) | (0x0800 if non_ascii else 0)
        c.expect(info.filename == expected_name(name), "%s: name %r" % (label, info.filename))
        c.expect(info.flag_bits == flags, "%s: flags %#06x, not %#06x" % (label, info.flag_bits, flags))
        c.expect(info.compress_type == (0 if stored else 8), "%s: method %d" % (label, info.compress_type))
        c.expect(info.create_system == 11 and info.create_version == 23,
                 "%s: made by %d/%d" % (label, info.create_system, info.create_version))
        c.expect(info.extract_version == (45 if zip64 else 20), "%s: version needed %d" % (label, info.extract_version))
        c.expect(info.date_time == (2021, 3, 4, 10, 20, 30), "%s: DOS time %r" % (label, info.date_time))
        c.expect(info.CRC == zlib.crc32(content), "%s: CRC" % label)
        c.expect(info.file_size == len(content), "%s: size %d" % (label, info.file_size))
        c.expect(info.external_attr >> 16 == 0x8180 and info.external_attr & 0xFFC8 == 0,
                 "%s: external attributes %#010x" % (label, info.external_attr))
        central = parse_extra(info.extra)
        c.expect(central.get(0x5455) == b"\x07" + struct.pack("<I", MTIME), "%s: central UT %r" % (label, central.get(0x5455)))

        local = local_header(raw, info.header_offset)
        c.expect(local["signature"] == 0x04034B50, "%s: no local header" % label)
        c.expect(local["flags"] == flags and local["method"] == info.compress_type and local["crc"] == info.CRC,
                 "%s: local header disagrees" % label)
        c.expect(local["time"] == (10 << 11 | 20 << 5 | 15), "%s: local DOS time %#x" % (label, local["time"]))
        ut = local["extra"].get(0x5455, b"")
        c.expect(len(ut) == 13 and ut[0] == 7 and struct.unpack_from("<II", ut, 1) == (MTIME, ATIME),
                 "%s: local UT %r" % (label, ut))
        c.expect(len(ut) == 13 and struct.unpack_from("<I", ut, 9)[0] != 0, "%s: no creation time" % label)
        if zip64:
            block = local["extra"].get(1, b"")
            c.expect(local["version"] == 45 and local["csize"] == local["usize"] == 0xFFFFFFFF and len(block) == 16
                     and struct.unpack("<QQ", block) == (info.file_size, info.compress_size),
                     "%s: local zip64 form" % label)
            c.expect(len(central.get(1, b"")) == 8, "%s: central zip64 block of %d bytes" % (label, len(central.get(1, b""))))
        else:
            c.expect(local["version"] == 20 and local["csize"] == info.compress_size and local["usize"] == info.file_size
                     and 1 not in local["extra"], "%s: local classic form" % label)
        data = raw[local["data"]:local["data"] + info.compress_size]
        after = raw[local["data"] + info.compress_size:local["data"] + info.compress_size + 4]
        c.expect(after != b"PK\x07\x08", "%s: data descriptor after the data" % label)
        if stored:
            c.expect(data == content, "%s: stored data differs" % label)
        else:
            try:
                c.expect(zlib.decompress(data, -15) == content, "%s: inflates to other bytes" % label)
            except zlib.error as e:
                c.expect(False, "%s: does not inflate: %s" % (label, e))
        sizes[name] = (len(content), len(data), data)
    check_end_records(c, archive, raw, len(sources), zip64)
    return sizes


def check_end_records(c, archive, raw, count, zip64):
    classic = raw[-22:]
    signature, _, _, this_disk, total, size, offset, _ = struct.unpack("<IHHHHIIH", classic)
    c.expect(signature == 0x06054B50, "%s: no end record" % archive)
    c.expect(this_disk == total == min(count, 0xFFFF), "%s: end record counts %d/%d" % (archive, this_disk, total))
    if zip64:
        c.expect(size == offset == 0xFFFFFFFF, "%s: classic end record of a zip64 archive" % archive)
        locator = raw[-42:-22]
        sig, disk, record_offset, disks = struct.unpack("<IIQI", locator)
        c.expect(sig == 0x07064B50 and disk == 0 and disks == 1 and record_offset == len(raw) - 98,
                 "%s: zip64 locator" % archive)
        record = raw[-98:-42]
        fields = struct.unpack("<IQHHIIQQQQ", record)
        c.expect(fields[0] == 0x06064B50 and fields[1] == 44 and fields[2] == 0x0B17 and fields[3] == 45
                 and fields[6] == fields[7] == count and fields[8] + fields[9] == len(raw) - 98,
                 "%s: zip64 end record %r" % (archive, fields))
    else:
        c.expect(offset + size == len(raw) - 22 and raw[-42:-38] != b"PK\x06\x07", "%s: classic end record" % archive)


def check_deflate_edges(c, sizes, corpus_sizes):
    size, packed, data = sizes["empty.txt"]
    c.expect(data == b"\x03\x00", "empty file: %r, not 03 00" % data)
    size, packed, _ = sizes["same100k.txt"]
    c.expect(packed < size // 100, "100,000 equal bytes: %d bytes" % packed)
    size, packed, _ = sizes["random.bin"]
    blocks = (size + 32766) // 32767
    c.expect(packed == size + 5 * blocks, "random.bin: %d bytes, not %d" % (packed, size + 5 * blocks))
    for name, content_size in corpus_sizes.items():
        ours = sizes[name][1]
        reference = corpus_sizes[name]
        ratio = ours / reference
        print("%-12s %10d bytes: ours %10d, zlib 8 %10d, ratio %.5f" % (name, sizes[name][0], ours, reference, ratio))
        c.expect(ratio <= SIZE_LIMIT, "%s: %d bytes, %.5f times zlib level 8" % (name, ours, ratio))


def check_times_outside_ut(c, tool, folder):
    """Times the 32-bit "UT" field cannot hold read as the clamped DOS time; others as they are."""
    # (name, last written, as 7-Zip lists it, as unzip extracts it): unzip counts 2100 as a leap
    # year when it turns a DOS date into a time, so the last DOS day reads one day later there.
    rows = [("future.txt", calendar.timegm((2250, 1, 1, 0, 0, 0)), "2107-12-31 23:59:58", "2108-01-01 23:59:58"),
            ("past.txt", calendar.timegm((1960, 1, 1, 0, 0, 0)), "1980-01-01 00:00:00", "1980-01-01 00:00:00"),
            ("present.txt", MTIME, "2021-03-04 10:20:31", "2021-03-04 10:20:31")]
    sources = []
    for name, _, _, _ in rows:
        path = os.path.join(folder, "times-" + name)
        with open(path, "wb") as f:
            f.write(name.encode())
        sources.append((name, path, name.encode()))
    list_path = os.path.join(folder, "times.list")
    with open(list_path, "w", encoding="utf-8", newline="\n") as f:
        for name, path, _ in sources:
            f.write("%s\t%s\n" % (name, windows_path(path)))
    for (_, path, _), (_, written, _, _) in zip(sources, rows):
        os.utime(path, (ATIME, written))
    archive = os.path.join(folder, "times.zip")
    command = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool,
               windows_path(archive), windows_path(list_path)]
    result = subprocess.run(command, capture_output=True, timeout=BOUND_SECONDS)
    if not c.expect(result.returncode == 0, "zip_tool times failed:\n%s" % result.stdout.decode(errors="replace")):
        return
    check_tools(c, archive)
    utc = dict(os.environ, TZ="UTC")
    listing = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, timeout=BOUND_SECONDS, env=utc)
    modified = {}
    path = None
    for line in listing.stdout.decode(errors="replace").splitlines():
        if line.startswith("Path = "):
            path = line[len("Path = "):]
        elif line.startswith("Modified = "):
            modified[path] = line[len("Modified = "):][:19]
    out = os.path.join(folder, "times-extracted")
    subprocess.run(["unzip", "-q", "-o", archive, "-d", out], capture_output=True, timeout=BOUND_SECONDS, env=utc)
    for name, _, listed, unzipped in rows:
        c.expect(modified.get(name) == listed, "7zz lists %s as modified %s, not %s" % (name, modified.get(name), listed))
        try:
            extracted = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(os.stat(os.path.join(out, name)).st_mtime))
        except OSError as e:
            extracted = str(e)
        c.expect(extracted == unzipped, "unzip extracts %s as modified %s, not %s" % (name, extracted, unzipped))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool = sys.argv[1]
    c = checker()
    with tempfile.TemporaryDirectory(prefix="zip_peer_check.", dir=os.environ["CASELOOM_BUILD_DIR"]) as folder:
        corpus = zip_corpus.build_corpus(folder)
        sources = make_sources(folder, corpus)
        corpus_sizes = {}
        for name, path in corpus.items():
            with open(path, "rb") as f:
                corpus_sizes[name] = len(zlib_level8(f.read()))

        for label, options, zip64 in (("classic", [], False), ("zip64", ["zip64"], True)):
            archive = os.path.join(folder, label + ".zip")
            result = run_tool(tool, archive, sources, os.path.join(folder, label + ".list"), options)
            if not c.expect(result.returncode == 0, "zip_tool %s failed (%d):\n%s%s" % (
                    label, result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace"))):
                continue
            check_tools(c, archive)
            check_listing(c, archive, sources)
            sizes = check_entries(c, archive, sources, zip64)
            if sizes and not zip64:
                check_deflate_edges(c, sizes, corpus_sizes)

        check_times_outside_ut(c, tool, folder)

        # Encrypted entries: traditional encryption with data descriptors, classic and zip64.
        secret = [s for s in sources if s[0] in ("dump.ZIP", "noext", "empty.txt", "log.txt")]
        for label, options in (("password", []), ("password64", ["zip64"])):
            archive = os.path.join(folder, label + ".zip")
            result = run_tool(tool, archive, secret, os.path.join(folder, label + ".list"),
                              ["password=secret"] + options)
            if not c.expect(result.returncode == 0, "zip_tool %s failed:\n%s" % (
                    label, result.stdout.decode(errors="replace"))):
                continue
            check_tools(c, archive, "secret")
            with zipfile.ZipFile(archive) as z:
                for info, (name, _, content) in zip(z.infolist(), secret):
                    c.expect(info.flag_bits & 0x0009 == 0x0009, "%s: encrypted entry flags %#x" % (name, info.flag_bits))
                    c.expect(z.read(info, pwd=b"secret") == content, "%s: decrypts to other bytes" % name)

    for problem in c.problems:
        print("PROBLEM: " + problem)
    print("%d problems" % len(c.problems))
    return 1 if c.problems else 0


if __name__ == "__main__":
    sys.exit(main())
