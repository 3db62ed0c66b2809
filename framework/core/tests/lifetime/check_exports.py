#!/usr/bin/env python3
"""Checks the export table of an executable built on the framework: exactly the four
connectors, at ordinals 1 to 4 in their fixed order.

Usage: check_exports.py PROGRAM.exe   (reads `i686-w64-mingw32-objdump -p`)
"""
import re
import subprocess
import sys

EXPECTED = [
    "zel_process_storage_allocate_connector",
    "zel_process_storage_deallocate_connector",
    "on_velmora_dll_unload",
    "onexit_register_connector_velmora_2",
]


def exports_by_ordinal(dump):
    base = re.search(r"^Ordinal Base\s+(\d+)", dump, re.M)
    if not base:
        raise SystemExit("no export table")
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = {}
    for line in table.splitlines()[1:]:
        entry = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
        if not entry:
            break
        names[int(base.group(1)) + int(entry.group(1))] = entry.group(2)
    return int(base.group(1)), names


def main():
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", sys.argv[1]], check=True,
                          capture_output=True, text=True).stdout
    base, names = exports_by_ordinal(dump)
    found = [names.get(ordinal) for ordinal in range(1, len(EXPECTED) + 1)]
    print(f"ordinal base {base}; exports {sorted(names.items())}")
    if base != 1 or found != EXPECTED or len(names) != len(EXPECTED):
        print(f"expected ordinals 1..4: {EXPECTED}", file=sys.stderr)
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
