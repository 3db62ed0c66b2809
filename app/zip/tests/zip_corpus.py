#!/usr/bin/env python3
"""The fixed compression corpus of the zip and deflate checks, made at test time from files on
this machine and seeded generators; nothing is downloaded.

  log.txt     10,786,977 bytes of framework log lines from a seeded generator
  pe.bin       8,000,000 bytes of the Wine prefix's 32-bit DLLs (syswow64), in name order
  text.txt     8,000,000 bytes of license and package copyright texts, in path order
  random.bin   4,000,000 seeded random bytes

usage: zip_corpus.py FOLDER [WINEPREFIX]   (writes the four files into FOLDER)
As a module: build_corpus(folder, wineprefix) -> {name: path}.
"""
import glob
import os
import random
import sys

LOG_SIZE = 10786977
PE_SIZE = 8000000
TEXT_SIZE = 8000000
RANDOM_SIZE = 4000000
SEED = 20240611

LEVELS = ["debug", "info", "info", "info", "notice", "warning", "error", "fnction", "thread"]
TAGS = ["tasks", "settings", "ini_access", "event_rout", "ntp_time", "net", "http", "package", "collect",
        "zip", "precheck", "product", "log"]
MESSAGES = [
    "task '{name}' started on worker {n}",
    "task '{name}' finished in {ms} ms",
    "queue length {n}, {m} workers idle",
    "GET https://{host}/v1/{name}?id={hex} -> {code}",
    "opened '{path}'",
    "cannot open '{path}': error {code}",
    "registry value {key}\\{name} = {hex}",
    "property avcfg://product/{name}/{key} changed to {n}",
    "package {guid} added {n} files, {m} bytes",
    "retry {n} of 3 after {ms} ms",
    "scan of '{path}' found {n} items",
    "service {name} state {n} (pending {m})",
]
WORDS = ["update", "scanner", "engine", "quarantine", "license", "settings", "report", "driver", "filter",
         "network", "upload", "schedule", "monitor", "cache", "ticket"]
HOSTS = ["10.0.0.1", "127.0.0.1", "192.168.1.20", "172.16.5.9"]
HEADER_WIDTH = 64


def _message(generator):
    template = generator.choice(MESSAGES)
    name = generator.choice(WORDS) + "_" + generator.choice(WORDS)
    return template.format(
        name=name, n=generator.randrange(1, 64), m=generator.randrange(0, 100000), ms=generator.randrange(0, 5000),
        host=generator.choice(HOSTS), hex="%08x" % generator.getrandbits(32), code=generator.choice([0, 2, 5, 32, 200, 404, 500, 12029]),
        path="C:\\ProgramData\\Velmora\\%s\\%s.%s" % (generator.choice(WORDS), name, generator.choice(["log", "dat", "ini", "xml"])),
        key=generator.choice(WORDS).capitalize(),
        guid="%08x-%04x-4%03x-%04x-%012x" % (generator.getrandbits(32), generator.getrandbits(16), generator.getrandbits(12),
                                              0x8000 | generator.getrandbits(14), generator.getrandbits(48)))


def log_text(size, seed=SEED):
    """Lines in the framework's log format (UTC time, level, tag, process and thread ids), CR LF."""
    generator = random.Random(seed)
    milliseconds = 1700000000000
    threads = [generator.randrange(1000, 20000) for _ in range(12)]
    pid = 4242
    parts = []
    total = 0
    while total < size:
        milliseconds += generator.randrange(0, 400)
        seconds, ms = divmod(milliseconds, 1000)
        days, rest = divmod(seconds, 86400)
        hour, rest = divmod(rest, 3600)
        minute, second = divmod(rest, 60)
        # 2023-11-14 plus whole days is plenty for a corpus: only the shape matters.
        day = 14 + days % 16
        header = "[2023-11-%02d %02d:%02d:%02d.%03d] [%-7s] [%-11s] [%5d:%5d] " % (
            day, hour, minute, second, ms, generator.choice(LEVELS), generator.choice(TAGS), pid,
            generator.choice(threads))
        text = _message(generator)
        if generator.randrange(25) == 0:
            text += "\n" + "\n".join("  at %s::%s+0x%x" % (generator.choice(WORDS), generator.choice(WORDS),
                                                           generator.getrandbits(16)) for _ in range(3))
        line = (header + text.replace("\n", "\n" + " " * HEADER_WIDTH) + "\n").replace("\n", "\r\n")
        parts.append(line)
        total += len(line)
    return "".join(parts).encode("ascii")[:size]


def _concatenate(paths, size):
    out = bytearray()
    for path in paths:
        if len(out) >= size:
            break
        try:
            with open(path, "rb") as f:
                out += f.read(size - len(out))
        except OSError:
            continue
    return bytes(out)


def pe_bytes(wineprefix, size=PE_SIZE):
    folder = os.path.join(wineprefix, "drive_c", "windows", "syswow64")
    dlls = sorted(p for p in glob.glob(os.path.join(folder, "*.dll")) if os.path.isfile(p))
    data = _concatenate(dlls, size)
    if len(data) < size:
        raise RuntimeError("only %d bytes of DLLs in %s (the sandbox creates the prefix)" % (len(data), folder))
    return data


def text_bytes(size=TEXT_SIZE):
    paths = sorted(p for p in glob.glob("/usr/share/common-licenses/*") if os.path.isfile(p))
    paths += sorted(p for p in glob.glob("/usr/share/doc/*/copyright") if os.path.isfile(p))
    data = _concatenate(paths, size)
    if len(data) < size:
        raise RuntimeError("only %d bytes of license and copyright texts" % len(data))
    return data


def random_data(size=RANDOM_SIZE, seed=SEED):
    return random.Random(seed).randbytes(size)


def default_wineprefix():
    prefix = os.environ.get("WINEPREFIX")
    if prefix:
        return prefix
    return os.path.join(os.environ["CASELOOM_BUILD_DIR"], "wineprefix")


def build_corpus(folder, wineprefix=None):
    wineprefix = wineprefix or default_wineprefix()
    files = {
        "log.txt": lambda: log_text(LOG_SIZE),
        "pe.bin": lambda: pe_bytes(wineprefix),
        "text.txt": lambda: text_bytes(),
        "random.bin": lambda: random_data(),
    }
    paths = {}
    for name, make in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(make())
        paths[name] = path
    return paths


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, path in build_corpus(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None).items():
        print("%-12s %10d  %s" % (name, os.path.getsize(path), path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
