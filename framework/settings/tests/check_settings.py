#!/usr/bin/env python3
"""Outside checks of the settings layer: runs settings_tool.exe under Wine and verifies from Linux.

- property paths against a small reference parser (the table below and fixed-seed random texts);
- string lists against a reference splitter and joiner;
- text-to-number conversions against the C library's wcstoll (with the int32 range check);
- ini and definition files as written, read after decoding their byte-order mark;
- registry values with "wine reg query": HKLM\\SOFTWARE keys in the 32-bit view, the
  welcome-screen value under ControlSet;
- an edit of a watched file made from Linux, reported as Added, Changed, Removed at the next read.

Usage: check_settings.py SETTINGS_TOOL.exe   (CASELOOM_SOURCE_DIR set by ctest)
"""
import ctypes
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
TOOL = sys.argv[1]
WINE_RUN = os.path.join(SOURCE, "scripts", "wine-run")
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively each takes a second or less.
BOUND_SECONDS = setup_bounds.hang_bound(30)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run_tool(*arguments):
    with tempfile.TemporaryFile() as out:
        result = subprocess.run([WINE_RUN, TOOL, *arguments], stdout=out, stderr=subprocess.DEVNULL,
                                timeout=BOUND_SECONDS)
        out.seek(0)
        lines = out.read().decode("utf-8").splitlines()
    check(result.returncode == 0, f"settings_tool {arguments[0]} exited with {result.returncode}: {lines}")
    return lines


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- property paths ---------------------------------------------------------------------------

SCHEMES = {"avcfg": (1, False), "avdef": (2, False), "registry": (3, False), "mem": (5, False),
           "rescfg": (6, False), "velmoracfg": (1, True), "velmoradef": (2, True)}
CANONICAL = {1: "avcfg", 2: "avdef", 3: "registry", 5: "mem", 6: "rescfg"}


def reference_path(text):
    scheme = location = obj = prop = ""
    separator = text.find("://")
    scheme_text = text if separator < 0 else text[:separator]
    if separator >= 0:
        scheme, rest = text[:separator], separator + 3
        first = text.find("/", rest)
        if first < 0:
            location = text[rest:]
        else:
            location, last = text[rest:first], text.rfind("/")
            obj, prop = (text[first + 1:], "") if last == first else (text[first + 1:last], text[last + 1:])
    store, legacy = SCHEMES.get(scheme_text, (0, False))
    if store == 1 and location == "velmora5":
        location, legacy = "settings", True
    invalid = store == 0 or (not location and (obj or prop)) or (not obj and prop)
    printed = "!4317"
    if not invalid:
        printed = CANONICAL[store] + "://" + (location + "/" + (obj + "/" + prop if obj else "") if location else "")
    return f"{scheme}|{location}|{obj}|{prop}|{store}|{int(legacy)}|{printed}"


def check_paths():
    texts = ["avcfg://settings/Common/Key", "avcfg://settings/a/b/Key", "avcfg://settings/Common",
             "avcfg://settings/Common/", "avcfg://settings", "avcfg://settings/", "avcfg://", "avcfg",
             "velmoradef://config/Common/X", "velmoracfg://velmora5/Common/X", "avcfg://velmora5/Common/X",
             "avcfg://Velmora5/Common/X", "avdef://velmora5/Common/X", "registry://LocalMachine/Software/Key/Value",
             "AvCfg://settings/x/y", "://x/y/z", "mem://m//p", "avcfg:///o/p", "settings/Common/Key",
             "rescfg://a://b/c"]
    generator = random.Random(20)
    pieces = ["avcfg", "avdef", "mem", "velmoracfg", "://", "/", "velmora5", "settings", "x", ":", "Ab"]
    texts += ["".join(generator.choice(pieces) for _ in range(generator.randint(1, 7))) for _ in range(150)]
    for text, line in zip(texts, run_tool("paths", *texts)):
        check(line == reference_path(text), f"path {text!r}: {line!r}, expected {reference_path(text)!r}")


# --- string lists -----------------------------------------------------------------------------

def reference_split(text):
    items, item, state = [], "", "start"
    for character in text:
        if state == "escape":
            if character not in "\\;":
                return None
            item, state = item + character, "item"
        elif character == "\\":
            state = "escape"
        elif character == ";":
            items.append(item)
            item, state = "", "item"
        else:
            item, state = item + character, "item"
    if state == "escape":
        return None
    if state == "item":
        items.append(item)
    return items


def reference_join(items):
    return ";".join(item.replace("\\", "\\\\").replace(";", "\\;") for item in items)


def check_lists():
    generator = random.Random(21)
    texts = ["", "a;b", "a;", ";", "a\\;b\\\\c", "x\\", "a\\nb"]
    texts += ["".join(generator.choice("ab;\\") for _ in range(generator.randint(1, 8))) for _ in range(150)]
    for text, line in zip(texts, run_tool("lists", *texts)):
        items = reference_split(text)
        expected = "!error" if items is None else f"{len(items)}:{'|'.join(items)}={reference_join(items)}"
        check(line == expected, f"list {text!r}: {line!r}, expected {expected!r}")


# --- numbers ----------------------------------------------------------------------------------

LIBC = ctypes.CDLL("libc.so.6", use_errno=True)
LIBC.wcstoll.restype = ctypes.c_longlong
LIBC.wcstoll.argtypes = [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_wchar_p), ctypes.c_int]


def c_reading(text, low, high):
    buffer = ctypes.create_unicode_buffer(text)
    end = ctypes.c_wchar_p()
    ctypes.set_errno(0)
    value = LIBC.wcstoll(buffer, ctypes.byref(end), 10)
    consumed = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buffer)
    if consumed == 0 or ctypes.get_errno() != 0 or not low <= value <= high:
        return "!"
    return str(value)


def check_numbers():
    texts = [" 42", "42abc", "-5", "+7", "\t9", "abc", "-", "2147483647", "2147483648", "-2147483648",
             "-2147483649", "9223372036854775807", "9223372036854775808", "0x10", "007", " - 1", "12 34"]
    for text, line in zip(texts, run_tool("numbers", *texts)):
        expected = c_reading(text, -2**31, 2**31 - 1) + "|" + c_reading(text, -2**63, 2**63 - 1)
        check(line == expected, f"number {text!r}: {line!r}, expected {expected!r}")


# --- files ------------------------------------------------------------------------------------

def decoded(path):
    data = open(path, "rb").read()
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    return data.decode("utf-8")


def sections(text):
    result, current = {}, None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = result.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key] = value
    return result


def check_files():
    folder = tempfile.mkdtemp(prefix="settings_files_")
    try:
        lines = run_tool("write", windows_path(folder))
        check(lines == ["written 0"], f"write: {lines}")
        ini = sections(decoded(os.path.join(folder, "settings.ini")))
        common = ini.get("Common", {})
        check(common.get("List") == "a\\;b;c", f"list stored as {common.get('List')!r}")
        check(common.get("Flag") == "1", f"bool stored as {common.get('Flag')!r}")
        check(common.get("Text") == "onetwo", f"line break kept: {common.get('Text')!r}")
        check(ini.get("Nested.Inner.Deep", {}).get("Number") == "-42", f"nested sections: {sorted(ini)}")
        definition = sections(decoded(os.path.join(folder, "config.def")))
        check(definition.get("common", {}).get("NtpHostNames") == "127.0.0.1", f"config.def: {definition}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- registry ---------------------------------------------------------------------------------

def reg_query(key, value, view=None):
    command = ["timeout", str(BOUND_SECONDS), "wine", "reg", "query", key, "/v", value] + ([view] if view else [])
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    text = result.stdout.decode("utf-8", "replace")
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] == value:
            return parts[2]
    return None


COMPANY = "CaseloomSettingsCheck"


def check_registry():
    check(run_tool("registry", COMPANY) == ["registry 0"], "registry writes failed")
    try:
        key = f"HKLM\\Software\\{COMPANY}\\Sec"
        check(reg_query(key, "Number", "/reg:32") == "0x7", "LocalMachine number not in the 32-bit view")
        check(reg_query(key, "Text", "/reg:32") == "seven", "LocalMachine text not in the 32-bit view")
        check(reg_query(f"HKLM\\Software\\Wow6432Node\\{COMPANY}\\Sec", "Number", "/reg:64") == "0x7",
              "LocalMachine number not under Wow6432Node")
        check(reg_query(key, "Number", "/reg:64") is None, "LocalMachine number in the 64-bit view")
        check(reg_query("HKLM\\System\\CurrentControlSet\\Services\\zelSP\\Parameters", "WelcomeScreen") == "0x1",
              "welcome-screen value not under ControlSet")
    finally:
        check(run_tool("unregistry", COMPANY) == ["registry 0"], "registry removal failed")
    check(reg_query(f"HKLM\\Software\\{COMPANY}\\Sec", "Number", "/reg:32") is None, "section not removed")


# --- watcher ----------------------------------------------------------------------------------

def check_watcher():
    folder = tempfile.mkdtemp(prefix="settings_watch_")
    try:
        ini = os.path.join(folder, "watched.ini")
        with open(ini, "wb") as out:
            out.write(b"\xef\xbb\xbf[S]\r\nsame=1\r\nchanged=old\r\n[S.T]\r\nremoved=x\r\n")
        ready, edited = os.path.join(folder, "ready"), os.path.join(folder, "edited")
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen([WINE_RUN, TOOL, "watch", windows_path(ini), windows_path(ready),
                                        windows_path(edited)], stdout=out, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + BOUND_SECONDS
            while not os.path.exists(ready) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            # The edit from Linux: one key changed, one added, one removed.
            with open(ini + ".new", "wb") as new:
                new.write(b"\xef\xbb\xbf[S]\r\nsame=1\r\nchanged=new\r\nadded=a\r\n")
            with open(ini, "wb") as target:
                target.write(open(ini + ".new", "rb").read())
            open(edited, "w").close()
            process.wait(timeout=BOUND_SECONDS)
            out.seek(0)
            lines = out.read().decode("utf-8").splitlines()
        expected = ["Added|S|added|a", "Changed|S|changed|new", "Removed|S.T|removed|"]
        check(lines == expected, f"watcher reports {lines}, expected {expected}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    for step in (check_paths, check_lists, check_numbers, check_files, check_registry, check_watcher):
        step()
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
