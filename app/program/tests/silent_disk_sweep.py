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
once (4); CASELOOM_DISK_SWEEP=later runs only what comes after the sizes (below), to try those
runs alone. Each run prints its size and outcome, for a failure with the first line of support.log
that met the full disk. The full sweep also runs the moments at 2 and 4 MB, the failing stand-in
at sizes from 28 KB above the tool to 1000 KB (a whole package or an honest failure, from 120 KB
above the tool a whole package), and the link loop on TEMP of 120 KB and 1 MB above the tool and
4 MB.

Then, with a tree of keys added below the product's key (so that its export takes a while), runs
whose TEMP is a small disk of its own (disk_moment.py holds the moment):
  - the disk full for a moment in the middle of the product's export, with room again before it
    ends (reg.exe loses the writes of that moment and ends with 0; the writes after them land): a
    complete package, its export holding every key and value of the tree, or an honest failure;
  - the disk full for a moment while the embedded tool writes its listing, with room again before
    the tool is judged: an honest failure with 112, the tool's own word for a full disk;
  - the system-information stand-in failing (code 1) after writing its whole report, with TEMP
    of 900 KB (less than 1 MiB free): a complete package without that report, since a program
    that fails by itself is no full disk.
Last, a registry link under the product's key that leads back to that key: reg.exe's export of the
key would write until it crashes (some 0.3 GB under Wine, whose debugger then ends it with code 0),
filling a small TEMP for everything beside it. A run with room and one whose TEMP is a small disk
must each make their package without that export (a loop must not make packages impossible on
that machine, whatever room TEMP has), every other entry whole as above, and name the export in
support.log as not packed.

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
import threading
import xml.dom.minidom
import zipfile

import disk_moment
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
MSINFO_REPORT = "health/MsInfo.nfo"
# The key the tool's protection check makes below the product's key and deletes at once, as an
# export shows it: a run beside this one in the prefix may make it while this run's export reads
# the tree, and the export then holds it as the registry did (a key without values). It is no part
# of what the comparison with the package made with room judges.
BESIDE_TEST_KEY = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Software\\Velmora\\TEST]\r\n\r\n"
LISTING = "Quillmere/Bootroll.exec"
# The tree added below the product's key for the runs after the sweep: keys, values in each.
ADDED_KEYS, ADDED_VALUES = 150, 3
# TEMP sizes in KB of those runs; "tool+N" lies N KB above the embedded tool's size.
# The failing stand-in runs on TEMP of less than 1 MiB: from 120 KB above the tool everything
# fits, so its package must be made.
CI_LATER = {"export-moment": [4096], "listing-moment": [4096], "msinfo-fails": [900],
            "link-loop-temp": ["tool+120"]}
FULL_LATER = {"export-moment": [2048, 4096], "listing-moment": [2048, 4096],
              "msinfo-fails": ["tool+28", "tool+60", "tool+120", 600, 900, 1000],
              "link-loop-temp": ["tool+120", "tool+1024", 4096]}
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
RUN_LOCAL = "CASELOOM_SWEEP_LOCAL"


def entry_facts(data):
    """What an entry holds, as far as the judge reads it: its size and, for what the package's
    programs wrote, whether it is whole."""
    facts = {"size": len(data)}
    if data.startswith(REG_HEAD):
        text = data.decode("utf-16-le", "replace")
        lines = text.replace(BESIDE_TEST_KEY, "").split("\r\n")
        facts.update(export=True, whole=len(data) % 2 == 0 and data.endswith(REG_TAIL),
                     size=len(data) - text.count(BESIDE_TEST_KEY) * len(BESIDE_TEST_KEY.encode("utf-16-le")),
                     keys=sum(line.startswith("[") for line in lines),
                     values=sum(line.startswith(('"', "@=")) for line in lines))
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
        if expected.get("tree"):
            # An export of a tree added after the reference: its keys and values are counted.
            if (got.get("keys"), got.get("values")) != (expected["keys"], expected["values"]):
                problems.append("%s holds %s keys and %s values, not %d and %d" % (
                    name, got.get("keys"), got.get("values"), expected["keys"], expected["values"]))
        elif (expected.get("export") or expected.get("listing")) and got["size"] != expected["size"]:
            problems.append("%s holds %d bytes, not %d" % (name, got["size"], expected["size"]))
    return problems


def watch_moment(where, small_disk, email, expected_bytes):
    """Starts the moment of a run of that kind on its disk in a thread; a function that waits for
    it and returns what it saw (nothing for other runs)."""
    if where not in ("export-moment", "listing-moment"):
        return lambda: None
    disk_windows = e2e.windows_path(small_disk)
    seen = {}

    def watch():
        if where == "export-moment":
            seen.update(disk_moment.export_moment(small_disk, disk_windows, email, r"hklm\software\velmora",
                                                  expected_bytes))
        else:
            try:
                seen.update(disk_moment.listing_moment(small_disk, disk_windows))
            except OSError as error:
                seen["no_watch"] = str(error)
    thread = threading.Thread(target=watch, daemon=True)
    thread.start()
    return lambda: thread.join() or seen


def one_run(prefix, env, exe, work, where, size_kb, expected_bytes=0):
    """The tool once, with the package folder or TEMP on the small disk of this process when
    where names one (every kind of run but "room" and "link-loop" has TEMP there); what a user
    would find afterwards, as a dictionary. Runs inside scripts/small-disk, whose disk goes when
    the run's process ends: everything on it is read here."""
    name = "%s-%d" % (where, size_kb)
    where = where.split("-again")[0]
    run_folder = os.path.join(work, "runs", name)
    temp = os.path.join(run_folder, "Temp")
    os.makedirs(temp)
    small_disk = os.environ.get("CASELOOM_SMALL_DISK")
    # The package folder's runs have Local AppData itself on the small disk: a link or a mount
    # in the package folder's place is refused as a link.
    local = small_disk if where == "packages" else run_folder
    packages = os.path.join(local, "VelmoraSupport")
    if where not in ("packages", "room", "link-loop"):
        temp = small_disk
    support_ini = os.path.join(local, "Support.ini")
    full_disk.write_support_ini(support_ini)
    email = "sweep-%s@example.com" % name
    variables = {"CASELOOM_FAKE_MSINFO_RESULT": "failed"} if where == "msinfo-fails" else None
    moment = watch_moment(where, small_disk, email, expected_bytes)
    code, out = full_disk.run_silent(dict(env, **{RUN_LOCAL: e2e.windows_path(local)}), exe, email,
                                     temp=e2e.windows_path(temp), variables=variables)
    result = {"where": where, "size": size_kb, "email": email, "code": code, "out": out.decode("latin-1"),
              "moment": moment(),
              "zips": [], "temporary_left": os.path.exists(os.path.join(packages, "CaseloomTmp")),
              "latest": e2e.ini_value(support_ini, "LatestPackage"), "log": [], "log_end": [], "reason": ""}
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
            lines = file.read().splitlines()
        # Failures, without the folders of products that are not installed.
        result["log"] = [line.decode("utf-8", "replace") for line in lines
                         if (b"error" in line.lower() or b"not saved" in line or b"failed" in line or
                             b"' is not " in line or b"did not answer within" in line)
                         and b"Unable to enumerate directory" not in line]
        # How the run ended, whatever it says.
        result["log_end"] = [line.decode("utf-8", "replace") for line in lines[-12:]]
        # What met the full disk first, for the report.
        result["reason"] = next((line.split("\t", 1)[-1] for line in result["log"]
                                 if any(mark in line.lower() for mark in ("112", "disk", "not saved", "not written"))), "")
    return result


def unanswered_reports(result):
    """The reports the run left out because their source did not answer in time, as its
    support.log says (e2e.UNANSWERED_SOURCES); their absence is not the disk's."""
    return {name for name, said in e2e.UNANSWERED_SOURCES.items() if logged(result, said)}


def start_failed(result):
    return any("Unable to create process" in line for line in result.get("log", []))


def run_on_small_disk(work, where, size_kb, again=0, expected_bytes=0):
    """one_run in a process of its own inside scripts/small-disk; its result. again: the number of
    a later run of the size, with files of its own."""
    finished = subprocess.run(
        [os.path.join(e2e.SOURCE, "scripts", "small-disk"), "%dk" % size_kb, sys.executable, os.path.abspath(__file__),
         "--one-run", work, where + ("-again%d" % again if again else ""), str(size_kb), str(expected_bytes)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=e2e.run_seconds() + e2e.SETUP_SECONDS)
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
        unanswered = unanswered_reports(result)
        problems = content_problems({name: facts for name, facts in reference.items() if name not in unanswered},
                                    zips[0]["entries"])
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


def add_product_tree(env, work):
    """Adds ADDED_KEYS keys of ADDED_VALUES values each below the product's key, in one import;
    about the bytes their export adds to the product's."""
    lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_LOCAL_MACHINE\%s\Sweep]" % PRODUCT_KEY, ""]
    for key in range(ADDED_KEYS):
        lines.append(r"[HKEY_LOCAL_MACHINE\%s\Sweep\Key%03d]" % (PRODUCT_KEY, key))
        lines += ['"Value%d"="%s"' % (value, "value %d of key %d, written for the sweep" % (value, key))
                  for value in range(ADDED_VALUES)]
        lines.append("")
    text = "\r\n".join(lines) + "\r\n"
    path = os.path.join(work, "added-tree.reg")
    with open(path, "wb") as file:
        file.write(text.encode("utf-16"))
    made = e2e.run([e2e.WINE_RUN, "reg", "import", e2e.windows_path(path), "/reg:64"], env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    e2e.check(made.returncode == 0, "the tree below the product's key is added (exit code %d)" % made.returncode)
    return len(text.replace(r"\Wow6432Node", "").encode("utf-16-le"))


def with_added_tree(reference):
    """The reference for runs after add_product_tree: the product's export counted by its keys and
    values."""
    after = dict(reference)
    product = dict(reference[PRODUCT_EXPORT])
    product.update(tree=True, keys=product["keys"] + 1 + ADDED_KEYS, values=product["values"] + ADDED_KEYS * ADDED_VALUES)
    after[PRODUCT_EXPORT] = product
    return after


def logged(result, text):
    return any(text in line for line in result.get("log", []))


def judge_later(service, result, reference, room_for_all):
    """A later run's outcome in a few words, whether it is allowed, and whether its moment came
    as it had to (always for runs without one); room_for_all: the TEMP size in KB from which the
    failing stand-in's package must be made."""
    where, names = result.get("where"), (result["zips"][0]["names"] if result.get("zips") else [])
    if "broken" in result:
        return result["broken"], False, True
    if where == "msinfo-fails":
        verdict, allowed = judge(service, result, {name: facts for name, facts in reference.items()
                                                   if name != MSINFO_REPORT})
        if MSINFO_REPORT in names:
            return verdict + ", with the failed stand-in's report", False, True
        if verdict == "complete package, uploaded" and not logged(result, "MsInfo.nfo' is not packed: its program "
                                                                          "ended with code 1 (0x00000001)"):
            return verdict + ", but support.log does not name the failed report", False, True
        # Under 1 MiB free and yet room for everything: a whole package.
        return verdict, allowed and (result["size"] < room_for_all or verdict == "complete package, uploaded"), True
    if where.startswith("link-loop"):
        verdict, _ = judge(service, result, {name: facts for name, facts in reference.items() if name != PRODUCT_EXPORT})
        export = "'%s' is not packed: " % PRODUCT_EXPORT.replace("/", "\\")
        if verdict == "complete package, uploaded" and PRODUCT_EXPORT in names:
            verdict += ", with the looping export"
        elif verdict == "complete package, uploaded" and not logged(result, export):
            verdict += ", but support.log does not name the looping export"
        return verdict, verdict == "complete package, uploaded", True
    verdict, allowed = judge(service, result, reference)
    moment = result.get("moment") or {}
    verdict += " (moment: %s)" % ", ".join("%s %s" % item for item in sorted(moment.items()))
    if where == "export-moment":
        # The writes of the moment were lost (it took processor time with the disk full), and
        # those after it landed: the export is cut in its middle.
        came = (moment.get("found") and not moment.get("ended_early") and moment.get("cpu_ms_full", 0) > 0 and
                moment.get("final", 0) > moment["while_full"])
        return verdict, allowed, bool(came)
    if "no_watch" in moment:
        return verdict + ", without a fanotify watch: not judged", True, True
    # The disk was full when the listing's file was opened, and the file was closed cut.
    came = moment.get("found") and "closed" in moment and moment["closed"] < reference[LISTING]["size"]
    told = result["code"] == 112 and logged(result, "Bootroll.exec' is not packed: its program ended with code 112")
    return verdict, allowed and told, bool(came)


def run_later(service, work, runs, reference, expected_bytes, room_for_all):
    """The runs (kind, TEMP size in KB) at once, each on its small disk, "link-loop" with room;
    one whose moment did not come as it had to runs again, twice at most."""
    def one(run):
        where, size = run
        for attempt in range(3):
            if where == "link-loop":
                with open(os.path.join(work, "run.json")) as file:
                    shared = json.load(file)
                result = one_run(shared["prefix"], shared["env"], shared["exe"], work,
                                 where + ("-again%d" % attempt if attempt else ""), size)
            else:
                result = run_on_small_disk(work, where, size, again=attempt, expected_bytes=expected_bytes)
            verdict, allowed, came = judge_later(service, result, reference, room_for_all)
            if came and (allowed or not start_failed(result)):
                return result, verdict, allowed
            print("%-14s %4d KB: %s; %s, run again" % (where, size, verdict,
                                                      "a process start failed" if came else "the moment did not come"))
        return result, verdict + (", the moment never came" if not came else ""), False
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
        outcomes = list(pool.map(one, runs))
    for (where, size), (result, verdict, allowed) in zip(runs, outcomes):
        print("%-14s %4d KB: %s" % (where, size, verdict))
        for line in result.get("log", [])[:6] if not allowed else [l for l in result.get("log", []) if "' is not " in l][:3]:
            print("    log: " + line)
        e2e.check(allowed, "%s on %d KB: %s" % (where, size, verdict))


def later_runs(service, env, work, link_tool, reference, tool_kb):
    """The moments, the failing stand-in and the link loop, in that order (see the top)."""
    if PRODUCT_EXPORT not in reference:
        return  # the package with room failed its checks already
    full = os.environ.get("CASELOOM_DISK_SWEEP") == "full"
    sizes = {where: [size if isinstance(size, int) else tool_kb + int(size[5:]) for size in each]
             for where, each in (FULL_LATER if full else CI_LATER).items()}
    expected_bytes = reference[PRODUCT_EXPORT]["size"] + add_product_tree(env, work)
    reference = with_added_tree(reference)
    room_for_all = tool_kb + 120
    run_later(service, work, [(where, size) for where in ("export-moment", "listing-moment", "msinfo-fails")
                              for size in sizes[where]], reference, expected_bytes, room_for_all)
    # A name of one letter: the export's size grows with the square of its keys' paths.
    made = e2e.run([e2e.WINE_RUN, link_tool, PRODUCT_KEY + "\\L", "\\Registry\\Machine\\" + PRODUCT_KEY], env)
    e2e.check(made.returncode == 0, "the registry link is made (exit code %d)" % made.returncode)
    run_later(service, work, [("link-loop", 0)] + [("link-loop-temp", size) for size in sizes["link-loop-temp"]],
              reference, expected_bytes, room_for_all)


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
        if not e2e.check(verdict == "complete package, uploaded", "a package with room is made and sent: " + verdict):
            for line in with_room["log"] + ["..."] + with_room["log_end"]:
                print("    log: " + line)
        reference = with_room["zips"][0]["entries"] if with_room["zips"] else {}
        if with_room["zips"]:
            print("with room: %d entries, %d KB" % (len(reference), os.path.getsize(with_room["zips"][0]["path"]) >> 10))
        e2e.check("xmltree.xml" in reference, "the package with room holds the report tree: %s" % sorted(reference))
        unwhole = sorted(name for name, facts in reference.items() if facts.get("whole") is False)
        e2e.check(not unwhole, "the package with room holds only whole outputs: %s" % unwhole)
        for kind in ("export", "listing"):
            e2e.check(any(facts.get(kind) for facts in reference.values()),
                      "the package with room holds a %s for the content checks" % kind)

        runs = [(where, size) for where in ("packages", "temp") for size in sizes[where]
                if os.environ.get("CASELOOM_DISK_SWEEP") != "later"]
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda run: run_on_small_disk(work, *run), runs))
        for result in results:
            verdict, allowed = judge(service, result, reference)
            if not allowed and start_failed(result):
                # Under an emulator a process start can hang until the sandbox ends it: the item
                # that ran it then lacks its file for a reason that is not the disk's.
                print("%-8s %3d KB: %s; a process start failed, run again" % (result["where"], result["size"], verdict))
                result = run_on_small_disk(work, result["where"], result["size"], again=1)
                verdict, allowed = judge(service, result, reference)
            print("%-8s %3d KB: %s" % (result["where"], result["size"], verdict))
            unanswered = unanswered_reports(result)
            if unanswered:
                print("    left out, as their sources did not answer in time: %s" % sorted(unanswered))
            for line in result.get("log", [])[:6] if not allowed else []:
                print("    log: " + line)
            e2e.check(allowed, "%s on %d KB: %s" % (result["where"], result["size"], verdict))
        later_runs(service, env, work, link_tool, reference, tool_kb)
    print("silent disk sweep: %s" % ("failed" if e2e.failures else "passed"))
    return 1 if e2e.failures else 0


def run_one_from_arguments(work, where, size_kb, expected_bytes):
    with open(os.path.join(work, "run.json")) as file:
        shared = json.load(file)
    result = one_run(shared["prefix"], shared["env"], shared["exe"], work, where, size_kb, expected_bytes)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "--one-run":
        sys.exit(run_one_from_arguments(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
    e2e.run_in_sandbox(main)
