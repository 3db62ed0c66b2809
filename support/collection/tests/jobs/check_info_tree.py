#!/usr/bin/env python3
"""Outside check of the machine's report-tree jobs under Wine: registers a stopped stub service
with `sc create`, runs info_tree_writer.exe (the "info" jobs systemInfo, processesCheck and
servicesCheck through the script processor) and reads its "xmltree.xml" with the checks of
check_xmltree.py (bytes, indentation, well-formedness, typed leaves of the right sizes), then:
the seven systemInfo folders in order, Wine's facts (drive type "UNKNOWN", "Bootable" "NO",
volumes C: and Z:, the update time and keyboard text the writer set), the running processes
holding the writer's own id, and the stub service as SERVICE_STOPPED. Never asserts the
processor's vendor or name.

Usage: check_info_tree.py PATH/TO/info_tree_writer.exe
Environment: CASELOOM_SOURCE_DIR and CASELOOM_BUILD_DIR (set by ctest).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
import check_xmltree as xt  # noqa: E402

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively it takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(30)

check = xt.check
WINE_RUN = os.path.join(xt.SOURCE, "scripts", "wine-run")
SERVICE = "CaseloomTreeStub%d" % os.getpid()
SERVICE_TITLE = "Caseloom tree stub %d" % os.getpid()
SYSTEM_FOLDERS = ["OS information", "Times", "Locales", "Installed Keyboards", "Processor info",
                  "Memory status", "Disk drives"]


def wine(*arguments):
    # Output goes through files: a wineserver started by this run would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run([WINE_RUN, *arguments], stdout=out, stderr=err, timeout=BOUND_SECONDS)
        out.seek(0)
        err.seek(0)
        return run.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def folder(parent, title):
    found = [child for child in parent if child.get("SHORTDESC") == title]
    check(len(found) == 1, f"no single {title!r} below {parent.get('SHORTDESC')!r}: {len(found)}")
    return found[0] if found else None


def leaf_data(parent, title):
    node = folder(parent, title)
    return None if node is None else node.get("DATA")


def check_system_info(root):
    system = folder(root[0], "System Info")
    if system is None:
        return
    check([child.get("SHORTDESC") for child in system] == SYSTEM_FOLDERS,
          f"systemInfo folders {[child.get('SHORTDESC') for child in system]}")
    for child in system:
        check("STATUS" not in child.attrib or child.get("STATUS") == "-1",
              f"{child.get('SHORTDESC')}: STATUS {child.get('STATUS')}")
    os_info, times, locales, keyboards, processor, memory, disks = (folder(system, title) for title in SYSTEM_FOLDERS)
    if os_info is not None:
        check(leaf_data(os_info, "Latest Update") == "2023-11-14 22:13:20",
              f"Latest Update {leaf_data(os_info, 'Latest Update')!r}")
        check(int(leaf_data(os_info, "Major version") or 0) >= 6, "Major version")
        check(leaf_data(os_info, "Product name"), "Product name without value")
    if times is not None:
        for title in ("Install date", "System date", "Local date"):
            check(re.fullmatch(r"\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d:00", leaf_data(times, title) or ""),
                  f"{title}: {leaf_data(times, title)!r}")
        check(re.fullmatch(r"\d+d:\d\dh:\d\dm:\d\ds", leaf_data(times, "Running time") or ""), "Running time")
    if locales is not None:
        check(len(locales) == 2, f"Locales holds {len(locales)}")
    if keyboards is not None:
        layouts = [leaf.attrib for leaf in keyboards]
        check({"SHORTDESC": "Caseloom test layout", "STATUS": "-1"} in layouts, f"keyboards {layouts}")
    if processor is not None:
        check(leaf_data(processor, "Architecture") == "Intel", "Architecture")
        check(folder(processor, "CPU String") is not None, "no CPU String")
    if memory is not None:
        check([leaf.get("VALUETYPE") for leaf in memory] == ["4", "5", "5", "5", "5"], "memory leaf types")
    if disks is not None:
        paths = sorted(leaf_data(volume, "Paths") or "" for volume in disks)
        check("C:\\" in paths and "Z:\\" in paths, f"volume paths {paths}")
        for volume in disks:
            check(leaf_data(volume, "Drive type") == "UNKNOWN", f"drive type {leaf_data(volume, 'Drive type')}")
            check(leaf_data(volume, "Bootable") == "NO", "Bootable")
            check(volume.get("SHORTDESC", "").startswith("\\Device\\"), f"volume title {volume.get('SHORTDESC')}")


def check_processes(root, writer_id):
    listing = folder(folder(root[0], "Processes Check"), "List of running processes")
    if listing is None:
        return
    check("STATUS" not in listing.attrib, f"process list STATUS {listing.get('STATUS')}")
    ids = [leaf_data(process, "Process ID") for process in listing]
    check(str(writer_id) in ids, f"the writer's id {writer_id} is not listed: {ids}")


def check_services(root):
    listing = folder(folder(root[0], "Services Check"), "Services Status")
    if listing is None:
        return
    stub = folder(listing, SERVICE_TITLE)
    if stub is not None:
        check(leaf_data(stub, "Current State") == "SERVICE_STOPPED", f"stub state {leaf_data(stub, 'Current State')}")
        check(leaf_data(stub, "Service Type") == "SERVICE_WIN32_OWN_PROCESS", "stub type")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    # A folder of this run's own, so runs at once do not empty each other's; kept on failure.
    out_folder = tempfile.mkdtemp(prefix="collection_info_tree_output_", dir=xt.BUILD)
    created, out, err = wine("sc.exe", "create", SERVICE, "binPath=", "C:\\windows\\system32\\cmd.exe",
                             "start=", "demand", "displayname=", SERVICE_TITLE)
    check(created == 0, f"sc create failed: {out} {err}")
    try:
        code, output, errors = wine(sys.argv[1], "Z:" + os.path.abspath(out_folder).replace("/", "\\"))
    finally:
        wine("sc.exe", "delete", SERVICE)
    check(code == 0 and output.rstrip().endswith("done"), f"info_tree_writer: {code} {output} {errors}")
    check("reported" not in output, f"the processor reported errors: {output}")
    writer_id = re.search(r"pid=(\d+)", output)
    path = os.path.join(out_folder, "xmltree.xml")
    if check(writer_id and os.path.exists(path), "xmltree.xml was not written"):
        data = open(path, "rb").read()
        text = xt.check_bytes("xmltree.xml", data)
        if text is not None:
            xt.check_indentation("xmltree.xml", text)
        root = xt.check_tree("xmltree.xml", data)
        xt.check_xmllint(path)
        if root is not None:
            check_system_info(root)
            check_processes(root, int(writer_id.group(1)))
            check_services(root)

    for failure in xt.failures:
        print("FAIL:", failure)
    print(f"{'FAILED' if xt.failures else 'PASSED'}: info tree checks ({len(xt.failures)} failures)")
    if not xt.failures:
        shutil.rmtree(out_folder, ignore_errors=True)
    return 1 if xt.failures else 0


if __name__ == "__main__":
    sys.exit(main())
