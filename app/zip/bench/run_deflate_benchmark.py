#!/usr/bin/env python3
"""Builds the compression corpus and runs deflate_benchmark.exe on it under Wine: this deflate
(level 8) against zlib level 8 in one process, per file and in total.

usage (inside the build's sandbox, which provides the Wine prefix the corpus takes DLLs from):
  scripts/sandbox BUILD /usr/bin/python3 app/zip/bench/run_deflate_benchmark.py BUILD [repeat=N] [compare=portable|sse2]
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
import zip_corpus  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    folder = os.path.join(build, "deflate_corpus")
    os.makedirs(folder, exist_ok=True)
    corpus = zip_corpus.build_corpus(folder, os.path.join(build, "wineprefix"))
    source = os.path.abspath(os.path.join(here, "..", "..", ".."))
    command = [os.path.join(source, "scripts", "wine-run"),
               os.path.join(build, "app", "zip", "bench", "deflate_benchmark.exe")]
    command += sys.argv[2:] + [windows_path(path) for path in corpus.values()]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
