#!/usr/bin/env python3
"""Audits the instructions of the SHA-256 block functions.

Disassembles an executable that links the hashing library (i686-w64-mingw32-objdump -d -C),
finds the body of each block function by its demangled name and checks it against the rules
table below: instructions its instruction set forbids, and instructions it must contain (so a
variant that silently fell back to other code is caught too). Block functions call nothing:
every helper is inlined and so generated under the function's own target.

usage: audit_block_functions.py EXE
"""
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"

SIMD_REGISTER = re.compile(r"%(x|y|z)mm\d|%mm\d|%k\d")
WIDE_REGISTER = re.compile(r"%(y|z)mm\d|%k\d")


def mnemonic_is(*names):
    return lambda m, ops: m in names


def mnemonic_starts(*prefixes):
    return lambda m, ops: m.startswith(prefixes)


def operands_match(pattern):
    return lambda m, ops: pattern.search(ops) is not None


def legacy_simd(m, ops):
    return "%xmm" in ops and not m.startswith("v")


# Named checks over (mnemonic, operands).
CHECKS = {
    "simd register": operands_match(SIMD_REGISTER),
    "256/512-bit or mask register": operands_match(WIDE_REGISTER),
    "vex": mnemonic_starts("v"),
    "legacy-encoded simd": legacy_simd,
    "sha extensions": mnemonic_starts("sha1", "sha256"),
    "bmi": mnemonic_is("rorx", "andn", "shlx", "shrx", "sarx", "bextr", "blsi", "blsr", "blsmsk", "bzhi",
                       "pdep", "pext", "mulx"),
    "ror/rol": mnemonic_is("ror", "rol"),
    "shrd": mnemonic_is("shrd"),
    "call": mnemonic_starts("call"),
    "rorx": mnemonic_is("rorx"),
    "andn": mnemonic_is("andn"),
    "ror": mnemonic_is("ror"),
    "bswap": mnemonic_is("bswap"),
    "pshufb": mnemonic_is("pshufb"),
    "palignr": mnemonic_is("palignr"),
    "vpshufb": mnemonic_is("vpshufb"),
    "vpalignr": mnemonic_is("vpalignr"),
    "sha256rnds2": mnemonic_is("sha256rnds2"),
    "sha256msg1": mnemonic_is("sha256msg1"),
    "sha256msg2": mnemonic_is("sha256msg2"),
    "pblendw": mnemonic_is("pblendw"),
}

# variant -> (forbidden checks, required checks)
RULES = {
    "x86": (["simd register", "vex", "sha extensions", "bmi", "shrd", "call"], ["ror", "bswap"]),
    "ssse3": (["vex", "256/512-bit or mask register", "sha extensions", "bmi", "shrd", "call"],
              ["pshufb", "palignr", "ror"]),
    "avx": (["legacy-encoded simd", "256/512-bit or mask register", "sha extensions", "bmi", "ror/rol", "call"],
            ["vpshufb", "vpalignr", "shrd"]),
    "avx_bmi": (["legacy-encoded simd", "256/512-bit or mask register", "sha extensions", "ror/rol", "shrd", "call"],
                ["vpshufb", "vpalignr", "rorx", "andn"]),
    "shaext": (["vex", "256/512-bit or mask register", "bmi", "call"],
               ["sha256rnds2", "sha256msg1", "sha256msg2", "pshufb", "pblendw"]),
}

FUNCTION_HEADER = re.compile(r"^[0-9a-f]+ <(.*)>:$")


def block_function_bodies(exe):
    """variant -> list of (address, mnemonic, operands) of zel::crypto::sha256_block_<variant>."""
    listing = subprocess.run([OBJDUMP, "-d", "-C", "--no-show-raw-insn", exe], capture_output=True, text=True,
                             check=True).stdout
    bodies = {}
    current = None
    for line in listing.splitlines():
        header = FUNCTION_HEADER.match(line)
        if header:
            name = header.group(1)
            current = None
            for variant in RULES:
                # Also clones such as "[clone .cold]" of the same function.
                if name.startswith("zel::crypto::sha256_block_%s(" % variant):
                    current = bodies.setdefault(variant, [])
            continue
        if current is None or ":\t" not in line:
            continue
        address, _, text = line.partition(":\t")
        fields = text.split(None, 1)
        if not fields or fields[0] == "(bad)":
            continue
        current.append((address.strip(), fields[0], fields[1] if len(fields) > 1 else ""))
    return bodies


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    bodies = block_function_bodies(sys.argv[1])
    problems = []
    for variant, (forbidden, required) in RULES.items():
        body = bodies.get(variant)
        if not body:
            problems.append("%s: block function not found" % variant)
            continue
        for check in forbidden:
            hits = [(a, m, o) for a, m, o in body if CHECKS[check](m, o)]
            for address, mnemonic, operands in hits[:5]:
                problems.append("%s: %s at %s: %s %s" % (variant, check, address, mnemonic, operands))
        for check in required:
            if not any(CHECKS[check](m, o) for _, m, o in body):
                problems.append("%s: no %s instruction" % (variant, check))
        print("%-8s %5d instructions checked" % (variant, len(body)))
    for problem in problems:
        print("VIOLATION " + problem)
    if problems:
        return 1
    print("every block function uses only its own instruction set")
    return 0


if __name__ == "__main__":
    sys.exit(main())
