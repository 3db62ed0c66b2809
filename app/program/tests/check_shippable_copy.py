#!/usr/bin/env python3
"""The shippable copy of the tool (build/dist/Caseloom.exe) against the build's Caseloom.exe:
the same program (the same version resource, and every section Windows loads the same bytes at
the same address), made by the program's own link step (so a build of the program alone, as
scripts/demo makes, leaves it current), without debug information or symbols, importing only DLLs that come with
Windows, small (its size is printed), and linked to the debug file beside it by name and
checksum, which holds the build's debug information and symbols. Whether it runs is the silent
end-to-end test's, run with the copy.

Usage: check_shippable_copy.py BUILT_EXE SHIPPABLE_EXE"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

TOOLS = "i686-w64-mingw32-"
RT_VERSION = 16
IMAGE_SCN_MEM_DISCARDABLE = 0x02000000
# A generous bound, far above the copy's few megabytes and far below the build's image.
LARGEST = 20 * 1024 * 1024
# DLLs that every Windows from Vista on has in its system folder.
WINDOWS_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll", "dnsapi.dll",
    "gdi32.dll", "gdiplus.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll",
    "netapi32.dll", "normaliz.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "powrprof.dll", "psapi.dll",
    "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "uxtheme.dll", "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "wintrust.dll", "wldap32.dll",
    "ws2_32.dll", "wtsapi32.dll",
}
failures = []


def check(condition, text):
    print(("ok: " if condition else "FAIL: ") + text)
    if not condition:
        failures.append(text)


class PeImage:
    """The parts of a 32-bit PE image this test compares: entry point, sections, resources."""

    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[header:header + 4] != b"PE\0\0":
            raise ValueError("%s is no PE image" % path)
        count, = struct.unpack_from("<H", self.data, header + 6)
        optional_size, = struct.unpack_from("<H", self.data, header + 20)
        optional = header + 24
        self.entry, = struct.unpack_from("<I", self.data, optional + 16)
        self.image_base, = struct.unpack_from("<I", self.data, optional + 28)
        # The third data directory of PE32: the resources.
        self.resource_rva, _ = struct.unpack_from("<II", self.data, optional + 96 + 2 * 8)
        self.sections = []
        for at in range(optional + optional_size, optional + optional_size + 40 * count, 40):
            virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", self.data, at + 8)
            characteristics, = struct.unpack_from("<I", self.data, at + 36)
            self.sections.append({"address": address, "characteristics": characteristics,
                                  "bytes": self.data[raw_at:raw_at + min(raw_size, virtual_size)],
                                  "virtual_size": virtual_size, "raw_at": raw_at})

    def loaded_sections(self):
        return [section for section in self.sections if not section["characteristics"] & IMAGE_SCN_MEM_DISCARDABLE]

    def offset(self, rva):
        for section in self.sections:
            if section["address"] <= rva < section["address"] + section["virtual_size"]:
                return section["raw_at"] + rva - section["address"]
        raise ValueError("address %#x lies in no section" % rva)

    def version_resources(self):
        """(name, language, bytes) of each version resource."""
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for at in range(base + directory + 16, base + directory + 16 + 8 * (named + numbered), 8):
                key, target = struct.unpack_from("<II", self.data, at)
                yield key, target & 0x7FFFFFFF

        found = []
        for kind, names in entries(0):
            if kind != RT_VERSION:
                continue
            for name, languages in entries(names):
                for language, leaf in entries(languages):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    found.append((name, language, self.data[self.offset(rva):self.offset(rva) + size]))
        return found


def tool(name, *args):
    return subprocess.run([TOOLS + name, *args], check=True, stdout=subprocess.PIPE, text=True).stdout


def section_names(path):
    return re.findall(r"^\s*\d+\s+(\S+)\s", tool("objdump", "-h", path), re.MULTILINE)


def check_same_program(built, shippable):
    built_image, shipped_image = PeImage(built), PeImage(shippable)
    versions = built_image.version_resources()
    check(len(versions) == 1 and len(versions[0][2]) > 0, "the build's image has one version resource")
    check(shipped_image.version_resources() == versions, "the copy's version resource is the build's, byte for byte")
    check((shipped_image.entry, shipped_image.image_base) == (built_image.entry, built_image.image_base),
          "the same entry point and image base")
    shipped = {section["address"]: section for section in shipped_image.sections}
    loaded = built_image.loaded_sections()
    same = [section for section in loaded if section["address"] in shipped
            and shipped[section["address"]]["bytes"] == section["bytes"]
            and shipped[section["address"]]["virtual_size"] == section["virtual_size"]]
    check(loaded and len(same) == len(loaded), "each of the %d sections Windows loads is the build's at the same "
          "address (%d are)" % (len(loaded), len(same)))


def making_step(build, path):
    """The rule and direct inputs of the build step that makes a file of the build folder."""
    query = subprocess.run(["ninja", "-C", build, "-t", "query", os.path.relpath(path, build)], check=True,
                           stdout=subprocess.PIPE, text=True).stdout
    step = re.search(r"^  input: (.*)\n((?:    (?!\|).*\n)*)", query, re.MULTILINE)
    return step and (step.group(1), step.group(2).split())


def check_made_with_program(built, shippable):
    # dist/ lies at the top of the build folder.
    build = os.path.dirname(os.path.dirname(shippable))
    program_step = making_step(build, built)
    check(program_step is not None and making_step(build, shippable) == program_step,
          "the copy is made by the step that links the program (%s)" % (program_step and program_step[0]))


def check_stripped(shippable):
    debug_sections = [name for name in section_names(shippable) if name.startswith(".debug")]
    check(not debug_sections, "the copy holds no debug information (%s)" % debug_sections)
    symbols = subprocess.run([TOOLS + "nm", shippable], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True).stdout
    check("no symbols" in symbols and len(symbols.splitlines()) == 1, "the copy holds no symbols")


def check_windows_imports(shippable):
    imports = [name.lower() for name in re.findall(r"DLL Name: (\S+)", tool("objdump", "-p", shippable))]
    print("imports: %s" % ", ".join(imports))
    check(imports != [], "the copy's imports are listed")
    others = sorted(set(imports) - WINDOWS_DLLS)
    check(not others, "the copy imports only DLLs of Windows (others: %s)" % others)


def check_debug_file(built, shippable):
    with tempfile.TemporaryDirectory() as scratch:
        link = os.path.join(scratch, "link")
        subprocess.run([TOOLS + "objcopy", "--dump-section", ".gnu_debuglink=" + link, shippable,
                        os.path.join(scratch, "copy")], check=True, stderr=subprocess.DEVNULL)
        check(os.path.isfile(link), "the copy has a debug link")
        if not os.path.isfile(link):
            return
        with open(link, "rb") as file:
            content = file.read()
    # The file's name, NUL, padding to four bytes, then the CRC-32 of the file.
    name = content[:content.index(b"\0")].decode()
    crc_at = (len(name) + 1 + 3) // 4 * 4
    crc, = struct.unpack_from("<I", content, crc_at)
    debug = os.path.join(os.path.dirname(shippable), name)
    check(os.path.isfile(debug), "the debug link names %s, beside the copy" % name)
    if not os.path.isfile(debug):
        return
    with open(debug, "rb") as file:
        check(zlib.crc32(file.read()) == crc, "the debug link's checksum is %s's" % name)
    check(".debug_info" in section_names(debug), "%s holds the debug information" % name)
    check(tool("nm", built) == tool("nm", debug), "%s holds every symbol of the build's image" % name)


def main():
    built, shippable = sys.argv[1], sys.argv[2]
    size = os.path.getsize(shippable)
    print("size: %s %d bytes (%.1f MB); the build's image %.1f MB" % (shippable, size, size / 1e6,
                                                                     os.path.getsize(built) / 1e6))
    check(size < LARGEST, "the copy stays below %d MB" % (LARGEST // (1024 * 1024)))
    check_same_program(built, shippable)
    check_made_with_program(built, shippable)
    check_stripped(shippable)
    check_windows_imports(shippable)
    check_debug_file(built, shippable)
    print("shippable copy: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
