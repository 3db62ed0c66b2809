#!/usr/bin/env python3
"""Silent packages on disks that fill up part way through: for each size, a fresh small disk
(scripts/small-disk) holds either the package folder %LOCALAPPDATA%\\VelmoraSupport or the tool's
%TEMP%, and the tool runs once on it. Every run must end in one of two ways:
  - a complete package: exit code 0, "Support file was uploaded", one zip that passes python's
    zipfile and holds every entry of a package made with room in the same prefix (the report
    tree among them), named by LatestPackage and uploaded unchanged. Its entries are judged by
    what they hold against that package's: nothing is empty that was not; the registry exports
    (a ".reg" header) are whole (their last line and the blank line after their last key) and
    of the same size; the embedded tool's listing (the stand-in's header) is whole (its last
    section) and of the same size but for its arguments, which name the run's TEMP; XML (the
    report tree, the system-information report) parses;
  - an honest failure: a non-zero exit code, no zip and no temporary folder left, nothing sent,
    LatestPackage as it was.
Runs of several sizes go at once, all in one prefix: each its own small disk, its own
%LOCALAPPDATA% (the user's "Local AppData" shell folder names a variable each run sets) and TEMP.

The sizes cross the band where a disk used to fill during the save of the report tree (48 to
192 KB for the package folder), where the embedded tool no longer fits into TEMP (32 KB and up)
and where it fits but what runs beside it (the registry exports, its own output) does not: from
a little below the tool's size to some 60 KB above it, the tool's size read from its build at
run time (in whole pages, as the disk counts it). They end with a size of each where the package
is made (480 KB, and 120 KB above the tool). CASELOOM_DISK_SWEEP=full runs every 8 KB from 24 to
320 KB for the package folder, and for TEMP every 16 KB from 16 to 160 KB and every 4 KB from
8 KB below the tool's size to 60 KB above it; CASELOOM_DISK_SWEEP_JOBS sets how many runs go at
once (4). Each run prints its size and outcome, for a failure with the first line of support.log
that met the full disk.

Last, in the same prefix, one run with room and a registry link under the product's key that
leads back to that key: reg.exe's export of the key writes until it crashes (some 0.3 GB under
Wine, whose debugger then ends it with code 0). The run must make its package without that
export (a loop must not make packages impossible on that machine), every other entry whole as
above, and name the export in support.log as not packed.

Usage: silent_disk_sweep.py CASELOOM_EXE FAKE_MSINFO32_EXE CA_TOOL AUTOSTART_LISTING_EXE LINK_TOOL
  AUTOSTART_LISTING_EXE: the embedded tool as built (unpacked), whose size places the TEMP band;
  LINK_TOOL: registry_link_loop.exe, which makes the registry link.
Runs inside scripts/sandbox (entered when needed), as root (the small disks are mounted)."""
import concurrent.futures
import contextlib
import hashlib
import json
import os
import subprocess
import sys
import xml.dom.minidom
import zipfile

import silent_e2e as e2e
import silent_full_disk as full_disk

CI_SIZES = {"packages": [40, 88, 144, 480], "temp": [32, 160]}
FULL_SIZES = {"packages": list(range(24, 321, 8)), "temp": list(range(16, 161, 16))}
# TEMP sizes around the embedded tool, in KB from its size: the tool fits exactly (its output gets
# nothing), its output or the exports beside it meet the full disk, and the package is made.
CI_TOOL_OFFSETS = [0, 8, 12, 28, 120]
FULL_TOOL_OFFSETS = list(range(-8, 61, 4)) + [120]
REG_HEAD = "\ufeffWindows Registry Editor Version 5.00\r\n".encode("utf-16-le")
REG_TAIL = "\r\n\r\n".encode("utf-16-le")
LISTING_HEAD = b"Auto-start listing\r\n"
# The demo product's key as the 32-bit tool sees it, and its export in a package.
PRODUCT_KEY = r"SOFTWARE\Wow6432Node\Velmora Software"
PRODUCT_EXPORT = "Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Wow6432Node/Velmora Software.reg"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
RUN_LOCAL = "CASELOOM_SWEEP_LOCAL"


def entry_facts(data):
    """What an entry holds, as far as the judge reads it: its size and, for what the package's
    programs wrote, whether it is whole."""
    facts = {"size": len(data)}
    if data.startswith(REG_HEAD):
        facts.update(export=True, whole=len(data) % 2 == 0 and data.endswith(REG_TAIL))
    elif data.startswith(LISTING_HEAD):
        # The stand-in's listing (tools/autostart_listing): its arguments, which name the run's
        # TEMP, then a section for each key and folder, the user's start-up folder last.
        text = data.decode("utf-8", "replace")
        arguments = next((line for line in text.split("\r\n") if line.startswith("Arguments: ")), "")
        facts.update(listing=True, size=len(data) - len(arguments.encode("utf-8")),
                     whole=text.endswith("\r\n") and "\r\n[User start-up folder: " in text)
    elif data.lstrip(b"\xef\xbb\xbf\xff\xfe\x00").startswith((b"<?xml", b"<\x00?\x00x\x00m\x00l\x00")):
        try:
            xml.dom.minidom.parseString(data)
            facts.update(xml=True, whole=True)
        except Exception:  # anything a strict parser refuses is not whole
            facts.update(xml=True, whole=False)
    return facts


def content_problems(reference, entries):
    """How the entries of a package fall short of the reference package's, by what they hold."""
    problems = []
    for name, expected in sorted(reference.items()):
        got = entries.get(name)
        if got is None:
            problems.append("lacks " + name)
            continue
        if expected["size"] > 0 and got["size"] == 0:
            problems.append(name + " is empty")
        if expected.get("whole") and not got.get("whole"):
            problems.append(name + " is not whole")
        if (expected.get("export") or expected.get("listing")) and got["size"] != expected["size"]:
            problems.append("%s holds %d bytes, not %d" % (name, got["size"], expected["size"]))
    return problems


def one_run(prefix, env, exe, work, where, size_kb):
    """The tool once, with the package folder or TEMP on the small disk of this process when
    where names one; what a user would find afterwards, as a dictionary. Runs inside
    scripts/small-disk, whose disk goes when the run's process ends: everything on it is read
    here."""
    name = "%s-%d" % (where, size_kb)
    where = where.removesuffix("-again")
    local = os.path.join(work, "runs", name)
    temp = os.path.join(local, "Temp")
    os.makedirs(temp)
    packages = os.path.join(local, "VelmoraSupport")
    small_disk = os.environ.get("CASELOOM_SMALL_DISK")
    if where == "packages":
        os.symlink(small_disk, packages)
    elif where == "temp":
        temp = small_disk
    support_ini = os.path.join(local, "Support.ini")
    full_disk.write_support_ini(support_ini)
    email = "sweep-%s@example.com" % name
    code, out = full_disk.run_silent(dict(env, **{RUN_LOCAL: e2e.windows_path(local)}), exe, email,
                                     temp=e2e.windows_path(temp))
    result = {"where": where, "size": size_kb, "email": email, "code": code, "out": out.decode("latin-1"),
              "zips": [], "temporary_left": os.path.exists(os.path.join(packages, "CaseloomTmp")),
              "latest": e2e.ini_value(support_ini, "LatestPackage"), "log": [], "reason": ""}
    for zip_name in e2e.zips_in(packages):
        path = os.path.join(packages, zip_name)
        entry = {"path": path, "readable": False, "names": [], "entries": {}}
        try:
            with zipfile.ZipFile(path) as archive:
                entry["readable"] = archive.testzip() is None
                entry["names"] = sorted(archive.namelist())
                entry["entries"] = {name: entry_facts(archive.read(name)) for name in entry["names"]}
        except (zipfile.BadZipFile, OSError):
            pass
        with open(path, "rb") as file:
            entry["sha256"] = hashlib.sha256(file.read()).hexdigest()
        result["zips"].append(entry)
    log_path = os.path.join(packages, "support.log")
    if os.path.exists(log_path):
        with open(log_path, "rb") as file:
            # Failures, without the folders of products that are not installed.
            result["log"] = [line.decode("utf-8", "replace") for line in file.read().splitlines()
                             if (b"error" in line.lower() or b"not saved" in line or b"failed" in line or
                                 b"' is not " in line) and b"Unable to enumerate directory" not in line]
        # What met the full disk first, for the report.
        result["reason"] = next((line.split("\t", 1)[-1] for line in result["log"]
                                 if any(mark in line.lower() for mark in ("112", "disk", "not saved", "not written"))), "")
    return result


def start_failed(result):
    return any("Unable to create process" in line for line in result.get("log", []))


def run_on_small_disk(work, where, size_kb, again=False):
    """one_run in a process of its own inside scripts/small-disk; its result. again: a second run
    of the size, with files of its own."""
    finished = subprocess.run(
        [os.path.join(e2e.SOURCE, "scripts", "small-disk"), "%dk" % size_kb, sys.executable, os.path.abspath(__file__),
         "--one-run", work, where + ("-again" if again else ""), str(size_kb)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=900)
    lines = finished.stdout.decode("utf-8", "replace").splitlines()
    if finished.returncode != 0 or not lines:
        return {"where": where, "size": size_kb, "broken": "the run's process ended with %d" % finished.returncode}
    return json.loads(lines[-1])


def uploaded_unchanged(service, result, zip_entry):
    tickets = e2e.tickets_of(service, result["email"])
    if len(tickets) != 1:
        return False
    stored = service.package("0aff%08x" % tickets[0]["number"])
    if stored is None:
        return False
    with open(stored, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest() == zip_entry["sha256"]


def judge(service, result, reference):
    """The outcome of a run in a few words, and whether it is one of the two allowed."""
    if "broken" in result:
        return result["broken"], False
    code, zips = result["code"], result["zips"]
    sent = e2e.tickets_of(service, result["email"])
    if code == 0:
        if len(zips) != 1:
            return "exit 0 with %d zips" % len(zips), False
        problems = content_problems(reference, zips[0]["entries"])
        if problems:
            return "exit 0 (%r), but %s" % (result["out"], "; ".join(problems)), False
        whole = (zips[0]["readable"] and result["out"] == "Support file was uploaded" and
                 uploaded_unchanged(service, result, zips[0]) and result["latest"] is not None and
                 result["latest"].endswith("\\" + os.path.basename(zips[0]["path"])))
        return ("complete package, uploaded", True) if whole else ("exit 0, package not whole, sent or recorded", False)
    failure = "exit %s (%r)" % (code, result["out"])
    leftovers = []
    if code is None:
        leftovers.append("no exit code")
    if zips:
        leftovers.append("a zip left")
    if result["temporary_left"]:
        leftovers.append("a temporary folder left")
    if sent:
        leftovers.append("sent")
    if result["latest"] != full_disk.EARLIER:
        leftovers.append("LatestPackage changed")
    if leftovers:
        return "%s, %s" % (failure, ", ".join(leftovers)), False
    return "%s, honest failure%s" % (failure, ": " + result["reason"][:150] if result["reason"] else ""), True


def link_loop_run(service, prefix, env, exe, work, link_tool, reference):
    """One run with a registry link under the product's key that leads back to the key; the
    link stays (the prefix goes with the test)."""
    # A name of one letter: the export's size grows with the square of its keys' paths.
    made = e2e.run(["wine", link_tool, PRODUCT_KEY + "\\L", "\\Registry\\Machine\\" + PRODUCT_KEY], env)
    e2e.check(made.returncode == 0, "the registry link is made (exit code %d)" % made.returncode)
    result = one_run(prefix, env, exe, work, "link-loop", 0)
    others = {name: facts for name, facts in reference.items() if name != PRODUCT_EXPORT}
    verdict, _ = judge(service, result, others)
    print("link loop: %s" % verdict)
    e2e.check(verdict == "complete package, uploaded", "with a registry link loop the package is made: " + verdict)
    names = result["zips"][0]["names"] if result["zips"] else []
    e2e.check(PRODUCT_EXPORT not in names, "the product's cut export is not packed")
    export = "'%s' is " % PRODUCT_EXPORT.replace("/", "\\")
    lines = [line for line in result["log"] if export in line]
    for line in lines:
        print("    log: " + line)
    e2e.check(any(export + "not packed: " in line for line in lines),
              "support.log names the product's export as not packed: %s" % result["log"][:6])


def sweep_sizes(tool_exe):
    """The sizes in KB for each place, TEMP's band placed by the tool's size in whole pages."""
    full = os.environ.get("CASELOOM_DISK_SWEEP") == "full"
    sizes = {where: list(each) for where, each in (FULL_SIZES if full else CI_SIZES).items()}
    tool_kb = -(-os.path.getsize(tool_exe) // 4096) * 4
    sizes["temp"] += [tool_kb + offset for offset in (FULL_TOOL_OFFSETS if full else CI_TOOL_OFFSETS)]
    return tool_kb, sizes


def main():
    caseloom_exe, fake_msinfo32, ca_tool, tool_exe, link_tool = sys.argv[1:6]
    if os.geteuid() != 0:
        print("needs root to mount the small disks (scripts/small-disk)")
        return 77
    tool_kb, sizes = sweep_sizes(tool_exe)
    print("the embedded tool takes %d KB" % tool_kb)
    jobs = int(os.environ.get("CASELOOM_DISK_SWEEP_JOBS", "4"))
    with e2e.demo_product_prefix(fake_msinfo32, "caseloom-disk-sweep-") as (work, prefix, env), \
            contextlib.ExitStack() as stack:
        e2e.run(["wine", "reg", "add", SHELL_FOLDERS, "/v", "Local AppData", "/t", "REG_EXPAND_SZ", "/d",
                 "%" + RUN_LOCAL + "%", "/f"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        service, env = full_disk.start_service(stack, work, env, ca_tool)
        with open(os.path.join(work, "run.json"), "w") as file:
            json.dump({"prefix": prefix, "env": env, "exe": caseloom_exe}, file)

        with_room = one_run(prefix, env, caseloom_exe, work, "room", 0)
        verdict, _ = judge(service, with_room, {})
        e2e.check(verdict == "complete package, uploaded", "a package with room is made and sent: " + verdict)
        reference = with_room["zips"][0]["entries"] if with_room["zips"] else {}
        if with_room["zips"]:
            print("with room: %d entries, %d KB" % (len(reference), os.path.getsize(with_room["zips"][0]["path"]) >> 10))
        e2e.check("xmltree.xml" in reference, "the package with room holds the report tree: %s" % sorted(reference))
        unwhole = sorted(name for name, facts in reference.items() if facts.get("whole") is False)
        e2e.check(not unwhole, "the package with room holds only whole outputs: %s" % unwhole)
        for kind in ("export", "listing"):
            e2e.check(any(facts.get(kind) for facts in reference.values()),
                      "the package with room holds a %s for the content checks" % kind)

        runs = [(where, size) for where in ("packages", "temp") for size in sizes[where]]
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda run: run_on_small_disk(work, *run), runs))
        for result in results:
            verdict, allowed = judge(service, result, reference)
            if not allowed and start_failed(result):
                # Under an emulator a process start can hang until the sandbox ends it: the item
                # that ran it then lacks its file for a reason that is not the disk's.
                print("%-8s %3d KB: %s; a process start failed, run again" % (result["where"], result["size"], verdict))
                result = run_on_small_disk(work, result["where"], result["size"], again=True)
                verdict, allowed = judge(service, result, reference)
            print("%-8s %3d KB: %s" % (result["where"], result["size"], verdict))
            for line in result.get("log", [])[:6] if not allowed else []:
                print("    log: " + line)
            e2e.check(allowed, "%s on %d KB: %s" % (result["where"], result["size"], verdict))
        link_loop_run(service, prefix, env, caseloom_exe, work, link_tool, reference)
    print("silent disk sweep: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


def run_one_from_arguments(work, where, size_kb):
    with open(os.path.join(work, "run.json")) as file:
        shared = json.load(file)
    result = one_run(shared["prefix"], shared["env"], shared["exe"], work, where, size_kb)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--one-run":
        sys.exit(run_one_from_arguments(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    e2e.run_in_sandbox(main)
