#!/usr/bin/env python3
"""Silent package end to end: runs the tool as a user would, in a fresh Wine prefix with the demo
product installed, and checks the exit code, the text on standard output, the package in
%LOCALAPPDATA%\\VelmoraSupport (name, integrity under unzip, 7-Zip and python's zipfile, its
entries), "LatestPackage" in Support.ini and the tool's log, with a link to a folder and links to
files planted in the staging root (one named like a marker) and in a folder an ended run left there,
whose targets the clean-up at the start of the run leaves whole; a staging root that is itself a
link, through which nothing is staged or removed; where the tool writes and removes beside the
user's files (a Local AppData folder of 223, 250 and 260 characters with a user's file where a cut
name would lie, support.log a symbolic and a hard link to a file outside, a read-only support.log,
a product folder the tool is denied, the package folder a link, a file in the package folder's
place beside another program's support.log, markers of ended runs whose paths leave the package
folder through ".."), after which every file of the user keeps its content and nothing of it is
sent; the product's velmora5.ini in forms the
system's profile functions cannot write back whole, left as it is after an upload; a run closed from outside ("taskkill")
while a collection tool hangs, which ends as cancelled, without package or tool left; a run that a
broken library beside the tool crashes on a thread of its own, which ends at once with its text
and code; and its
submission to the stand-in support service (tools/support_service): the ticket's pairs, the
uploaded package, the analytics
events, and the service's failures (500, a reset connection, a garbled answer, an answer that
never comes in time, a 200 whose body is cut off by a close or a reset), after which the package
stays on disk; services whose answers never come whole in time (trickled, without end), a
trickled TLS handshake, a package taken over a slow uplink, a redirect to another party behind
a hostile proxy and a captive portal in the way of the plain web GETs, eight runs at once; sending
switched off or on by "AutoSend" and "-ftp"; a Security Center whose WMI connection hangs for
real, which the checks leave at their bound and the run goes on, and one whose WMI is slow, whose
product is still found; a Network List Manager whose listing hangs for real, which the package
leaves at its bound; the product's log folder, its UI resources folder and its libcef.dll links to a
user's folders and file, of which nothing is packed (neither a log nor a dump) and nothing is listed
or said (no name, size or digest, in the package or support.log).

Usage: silent_e2e.py CASELOOM_EXE WITHOUT_SCRIPT_EXE FAKE_MSINFO32_EXE CA_TOOL CRASHING_LIBRARY
  WMI_STANDIN_DLL NLM_STANDIN_DLL
  CASELOOM_EXE: the tool as built;
  WITHOUT_SCRIPT_EXE: the same tool without its collection script, whose run must fail and leave
  no package behind;
  FAKE_MSINFO32_EXE: the stand-in msinfo32 the demo product installs;
  CA_TOOL: import_test_ca.exe, which makes the stand-in service's test CA a trusted root;
  CRASHING_LIBRARY: the riched32.dll that crashes the tool (crashing_library.cpp);
  WMI_STANDIN_DLL: the WMI locator whose connection hangs or whose fetches are slow
  (tools/wmi_standin, wbemprox.dll);
  NLM_STANDIN_DLL: the Network List Manager whose listing hangs (tools/nlm_standin, netprofm.dll).
CASELOOM_E2E_PART=collection runs the main road and what the tool collects and writes,
CASELOOM_E2E_PART=submission the services' failures, the sending switch and the runs that share
the user's files; each part makes a prefix of its own, and without the variable both run in one.
The suite runs the two parts as tests of their own, side by side.
Runs inside scripts/sandbox (entered when needed)."""
import contextlib
import datetime
import fcntl
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.dom.minidom
import zipfile

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tools", "support_service"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "desktop_keeper"))
sys.path.insert(0, os.path.join(SOURCE, "support", "collection", "tests", "health"))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import check_health_reports  # noqa: E402
import desktop_keeper  # noqa: E402
import setup_bounds  # noqa: E402
import stand_in  # noqa: E402

BUILD = os.environ["CASELOOM_BUILD_DIR"]
# Every Windows program whose exit code counts runs through it (see scripts/wine-run).
WINE_RUN = os.path.join(SOURCE, "scripts", "wine-run")
SETUP_SECONDS = setup_bounds.SETUP_STEP_SECONDS
# A whole silent run takes 3 to 8 s on a native machine: this only ends one that hangs.
RUN_SECONDS = setup_bounds.hang_bound(120)
NAME = re.compile(r"^(\d{8})_(\d{4})_[0-9A-Z]{5}_\d+\.zip$")
failures = []
STARTED = time.monotonic()


def phase(name):
    """Says when a part of the test begins, so that its output shows where the time goes."""
    print("%.0f s: %s" % (time.monotonic() - STARTED, name), flush=True)


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


def wine_env(prefix):
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    return env


def run(args, env, timeout=SETUP_SECONDS, **kwargs):
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, timeout=timeout, **kwargs)


def run_seconds(tool_waits=0):
    """How long a silent run is waited for: the hang detector, and the bounds the tool itself
    waits out in that run (tool_waits seconds), which no machine's pace shortens or lengthens."""
    return RUN_SECONDS + tool_waits


def template_prefix():
    """A fresh prefix (scripts/new-prefix), made once per build folder and copied for every run."""
    folder = os.path.join(BUILD, "e2e")
    os.makedirs(folder, exist_ok=True)
    template = os.path.join(folder, "template-prefix")
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        # Without the mark it was cut short, or made before new-prefix made what it makes now.
        if not os.path.exists(os.path.join(template, ".new-prefix")):
            shutil.rmtree(template, ignore_errors=True)
            # new-prefix bounds each of its steps.
            run([os.path.join(SOURCE, "scripts", "new-prefix")], wine_env(template), timeout=None)
            open(os.path.join(template, ".new-prefix"), "w").close()
    return template


@contextlib.contextmanager
def demo_product_prefix(fake_msinfo32, name):
    """A prefix of its own in a new work folder (named from name): copied from the template, its
    wineserver and desktop kept running, the demo product installed. Yields (work folder, prefix,
    the Wine environment); afterwards its wineserver is ended and the work folder removed."""
    work = tempfile.mkdtemp(prefix=name)
    prefix = os.path.join(work, "prefix")
    env = wine_env(prefix)
    try:
        shutil.copytree(template_prefix(), prefix, symlinks=True)
        run(["wineserver", "-p"], env, timeout=SETUP_SECONDS)
        desktop_keeper.keep(env)
        # install-demo-product bounds its one Wine step.
        run([os.path.join(SOURCE, "tools", "demo_product", "install-demo-product"), fake_msinfo32], env, timeout=None)
        # The copied prefix starts its service manager on first use; on a busy machine that can
        # outlast the tool's first request, and the service and driver reports would be missing.
        run(["wine", "sc", "query"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=SETUP_SECONDS)
        yield work, prefix, env
    finally:
        desktop_keeper.end_server(env)
        shutil.rmtree(work, ignore_errors=True)


def run_in_sandbox(main):
    """Runs main inside scripts/sandbox, entering it first when called from outside one (the
    script starts again there), and exits with what main returns."""
    if os.environ.get("CASELOOM_SANDBOX_NETNS") != os.readlink("/proc/self/ns/net"):
        sandbox = os.path.join(SOURCE, "scripts", "sandbox")
        os.execv(sandbox, [sandbox, BUILD, sys.executable, *sys.argv])
    sys.exit(main())


def local_appdata(prefix):
    users = os.path.join(prefix, "drive_c", "users")
    user = next(name for name in os.listdir(users) if name not in ("Public",) and not os.path.islink(os.path.join(users, name)))
    return os.path.join(users, user, "AppData", "Local")


# A run's exit code when no package was made, and what support.log says of each cause: its name
# taken, its zip not created, an exception while packing, the whole package not named; the walk
# failing before a package thread ran, the window not made, the run ended at once (a crash).
PACKAGE_NOT_MADE = 575
WHY_NOT_MADE = ("the package's name is taken", "could not be created)", "The package could not be made",
                "could not take its name", "The package thread could not be started", "Window message",
                "The window could not be created", "The run failed", "The run ends at once",
                "The run ends without its result printed")

# Reports of sources the tool waits for only so long, by its own bounds (no test scales them), and
# what support.log says when one did not answer: on a machine far busier than the pace the suite
# measured, such a report is left out.
UNANSWERED_SOURCES = {"health/NlmNetworks.txt": check_health_reports.NLM_NOT_WRITTEN,
                      "health/DriverList.txt": "health 'driversReport': The service manager did not answer within",
                      "health/ServiceList.txt": "health 'servicesReport': The service manager did not answer within"}


def unanswered_counts(lines):
    """By report, how many of the support.log lines say that its source did not answer in time."""
    return {name: sum(said in line for line in lines) for name, said in UNANSWERED_SOURCES.items()}


LAUNCHER = os.environ.get("CASELOOM_EXIT_CODE_LAUNCHER") or \
    os.path.join(BUILD, "tools", "exit_code_launcher", "exit_code_launcher.exe")


def windows_path(path):
    """A Linux path as the prefix's programs see it (Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ToolRun:
    """A Windows program started through the exit-code launcher (tools/exit_code_launcher), which
    records its whole Windows exit code in a file once it has ended, after its exit-time code. The
    Linux status never counts: it holds only the low byte of the code, and under an emulator Wine's
    server may kill a program that has already ended. `variables` are set for the program inside
    Wine (TEMP and TMP, which Wine never takes from Linux); `tracer` is a command line the run goes
    through (strace)."""

    def __init__(self, exe, args, env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, variables=None,
                 tracer=()):
        handle, self.code_file = tempfile.mkstemp(prefix="caseloom-exit-code-", suffix=".txt")
        os.close(handle)
        os.unlink(self.code_file)
        self.prefix = env["WINEPREFIX"]
        self.command_line = [os.path.basename(exe), *args]
        settings = [part for name, value in (variables or {}).items() for part in ("--set", "%s=%s" % (name, value))]
        self.process = subprocess.Popen([*tracer, "wine", LAUNCHER, windows_path(self.code_file), *settings,
                                         windows_path(exe), *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=stdout, stderr=stderr)

    def wait(self, timeout):
        """The program's Windows exit code (None when none was recorded); TimeoutExpired when the
        run outlasts timeout, after ending it. A run that made no package (575) has its cause
        printed from support.log, whether or not a test expected it."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            print(what_the_prefix_runs(self.prefix))
            self.kill()
            raise
        code = self.code()
        if code == PACKAGE_NOT_MADE:
            log = read_log(os.path.join(local_appdata(self.prefix), "VelmoraSupport", "support.log"))
            causes = [line for line in log if any(cause in line for cause in WHY_NOT_MADE)]
            print("a run ended with 575; support.log's causes of packages not made:\n  %s"
                  % "\n  ".join(causes[-5:] or ["none"]))
        return code

    def kill(self):
        """Ends the run: the launcher, and the program inside Wine, which would otherwise go on
        and hold what the next run of the prefix needs."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pid in windows_processes(self.prefix, self.command_line):
            with contextlib.suppress(OSError):
                os.kill(int(pid), signal.SIGKILL)

    def code(self):
        try:
            with open(self.code_file) as file:
                text = file.read().strip()
            os.unlink(self.code_file)
        except OSError:
            return None
        return int(text) if re.fullmatch(r"-?\d+", text) else None


def ended_with(code, printed, text):
    """Whether a run ended with the Windows exit code 0 and printed exactly text."""
    return code == 0 and printed == text


def runs_at_once(tool, environments, limit):
    """Silent runs of the tool, all at once, one for each address (address -> the run's
    environment): by address, each run's exit code (a text when it had not ended within limit
    seconds of the start) and what it printed. When each had ended is printed."""
    started = time.monotonic()
    runs = {}
    for email, run_env in environments.items():
        out = tempfile.TemporaryFile()
        runs[email] = (out, ToolRun(tool, ["-silent", "-email", email], run_env, stdout=out))
    results = {}
    for email, (out, process) in runs.items():
        try:
            code = process.wait(timeout=max(1, limit - (time.monotonic() - started)))
        except subprocess.TimeoutExpired:
            code = "none: ended after %d s" % limit
        # Waited for in turn: each run had ended by then.
        print("%s: the run had ended after %.0f s" % (email, time.monotonic() - started))
        out.seek(0)
        results[email] = (code, out.read())
        out.close()
    return results


def own_analytics(service, env, name):
    """The environment with the run's analytics events under a path of its own (/NAME/collect),
    to tell them apart from those of runs beside it."""
    return dict(env, CASELOOM_ANALYTICS_URL="http://127.0.0.1:%d/%s/collect" % (service.http_port, name))


def run_tool(exe, env, *args, tracer=(), variables=None, timeout=None):
    """The tool's Windows exit code (None when none was recorded) and the exact bytes it wrote to
    standard output."""
    code, out, _ = run_tool_told(exe, env, *args, tracer=tracer, variables=variables, timeout=timeout)
    return code, out


def run_tool_told(exe, env, *args, tracer=(), variables=None, timeout=None):
    """run_tool, with what the run wrote to standard error as well; timeout: run_seconds() unless
    given."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = ToolRun(exe, args, env, stdout=out, stderr=err, variables=variables, tracer=tracer).wait(
            timeout or run_seconds())
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def sends_to_port(trace, port):
    """The traced datagram and stream sends addressed to the port."""
    with open(trace, errors="replace") as file:
        return [line for line in file if "htons(%d)" % port in line]


def ini_value(path, key):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        data = file.read()
    text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("latin-1")
    for line in text.splitlines():
        if line.strip().lower().startswith(key.lower() + "="):
            return line.split("=", 1)[1].strip()
    return None


def set_ini_value(path, key, value):
    """Adds key=value at the top of section [Common], in the file's own encoding."""
    with open(path, "rb") as file:
        data = file.read()
    wide = data[:2] == b"\xff\xfe"
    text = data.decode("utf-16") if wide else data.decode("latin-1")
    lines = text.split("\r\n")
    at = next(i for i, line in enumerate(lines) if line.strip().lower() == "[common]")
    lines.insert(at + 1, "%s=%s" % (key, value))
    text = "\r\n".join(lines)
    with open(path, "wb") as file:
        file.write(text.encode("utf-16") if wide else text.encode("latin-1"))


def windows_to_unix(prefix, path):
    check(path[:3].upper() == "C:\\", "LatestPackage is a C: path: %r" % path)
    return os.path.join(prefix, "drive_c", *path[3:].split("\\"))


def without_upload_time(ini):
    """The settings file's lines without the [Support] section the tool adds after an upload."""
    return [line for line in ini.splitlines()
            if line.strip() and line.strip() != b"[Support]" and not line.startswith(b"BetaSupportLastUpload=")]


def check_package(prefix, zip_path, started):
    name = os.path.basename(zip_path)
    match = NAME.match(name)
    check(match is not None, "package name %s follows <date>_<time>_<id>_<number>.zip" % name)
    if match:
        stamp = datetime.datetime.strptime(match.group(1) + match.group(2), "%Y%m%d%H%M").replace(tzinfo=datetime.timezone.utc)
        now = datetime.datetime.now(datetime.timezone.utc)
        check(started - datetime.timedelta(minutes=1) <= stamp <= now, "package time %s is the UTC time of the run" % stamp)

    unzip = subprocess.run(["unzip", "-t", zip_path], capture_output=True, text=True)
    check(unzip.returncode == 0 and "No errors detected" in unzip.stdout, "unzip -t: " + unzip.stdout[-300:])
    seven = subprocess.run(["7zz", "t", zip_path], capture_output=True, text=True)
    check(seven.returncode == 0 and "Everything is Ok" in seven.stdout, "7zz t: " + seven.stdout[-300:])
    with zipfile.ZipFile(zip_path) as archive:
        check(archive.testzip() is None, "python zipfile reads every entry")
        names = set(archive.namelist())
        for expected in ("xmltree.xml", "Support.log", "Resources/UiResources.txt", "Resources/updatefile.json",
                         "gui_resources/resources.ini"):
            check(expected in names, "package holds %s (has %s)" % (expected, sorted(names)))
        if "xmltree.xml" in names:
            tree = archive.read("xmltree.xml")
            check(tree[:2] == b"\xff\xfe", "xmltree.xml is UTF-16LE with a byte-order mark")
            try:
                document = xml.dom.minidom.parseString(tree)
                check(document.documentElement.tagName == "Root", "xmltree.xml's top element is Root")
                check_product_info(document)
                check_machine_info(document)
            except Exception as error:  # a strict parser refuses anything malformed
                check(False, "xmltree.xml parses: %s" % error)
            text = tree.decode("utf-16")
            check("203.0.113.7" in text, "xmltree.xml holds the stand-in's external address")
            # The built-in script names no "ProgramFolder" or "DataFolder" node to size.
            check(re.search(r'<FolderNode SHORTDESC="Directories size"[^>]* STATUS="3"', text) is not None,
                  "the protection check finds no product folder in the tree")
        # The network reports of loopback (the stand-in's hosts), checked as the health checker does.
        with tempfile.TemporaryDirectory() as health:
            for report in ("Ping.txt", "TraceRoute.txt", "NlmNetworks.txt"):
                if "health/" + report in names:
                    with open(os.path.join(health, report), "wb") as file:
                        file.write(archive.read("health/" + report))
            problems, reports = [], []
            support_log = archive.read("Support.log").decode("utf-8", "replace") if "Support.log" in names else ""
            check_health_reports.check_network_reports(health, problems, reports, support_log)
            check(not problems, "network reports: %s" % problems)
        if "Resources/updatefile.json" in names:
            program = os.path.join(prefix, "drive_c", "Program Files (x86)", "Velmora Software", "Velmora", "x86")
            with open(os.path.join(program, "resources", "updatefile.json"), "rb") as file:
                check(archive.read("Resources/updatefile.json") == file.read(), "updatefile.json packed unchanged")
        if "Resources/UiResources.txt" in names:
            listing = archive.read("Resources/UiResources.txt").decode("utf-8")
            program = os.path.join(prefix, "drive_c", "Program Files (x86)", "Velmora Software", "Velmora")
            with open(os.path.join(program, "resources", "updatefile.json"), "rb") as file:
                digest = hashlib.sha1(file.read()).hexdigest()
            check(re.search(r"\\resources\\updatefile\.json - %s\r?\n" % digest, listing) is not None,
                  "UiResources.txt lists updatefile.json with its SHA-1:\n" + listing)
            check(re.search(r"\\resources\\empty\.txt - Computing hash failed\.", listing) is not None,
                  "an empty file has no hash:\n" + listing)
            check(re.search(r"\\Paneview\.dll - Computing hash failed\.", listing) is not None,
                  "a missing Paneview.dll is listed without hash")
        drive = os.path.join(prefix, "drive_c")
        collected = ["ProgramData/Velmora Software/Velmora/" + name for name in
                     ("log/a.log", "log/bcc.log", "log/bcs.log", "velmora5.ini", "conf/bcc.cfg", "report/r.txt")]
        collected += ["Program Files (x86)/Velmora Software/Velmora/" + name for name in
                      ("setup/a.def", "setup/proxy.ini", "conf/bcc.conf")]
        collected += ["ProgramData/Velmora Software/Persistent Data/Velmora/Logs/p.log", "windows/Minidump/m2.dmp"]
        for entry in collected:
            check(entry in names, "the script collected %s" % entry)
            if entry in names:
                with open(os.path.join(drive, *entry.split("/")), "rb") as file:
                    on_disk = file.read()
                packed = archive.read(entry)
                if entry.endswith("/velmora5.ini"):
                    # The upload, after packing, records its time in the product's settings.
                    packed, on_disk = without_upload_time(packed), without_upload_time(on_disk)
                check(packed == on_disk, "%s packed unchanged" % entry)
        check("windows/Minidump/m1.dmp" not in names, "only the newest crash dump is packed")
        check_product_files(archive, names, drive)
        for report in ("ProcessList.txt", "ServiceList.txt", "DriverList.txt", "ProgramFiles.txt", "LogFiles.txt",
                       "MsInfo.nfo"):
            entry = "health/" + report
            check(entry in names, "the package holds the health report %s" % entry)
            if entry not in names and "Support.log" in names:
                print(archive.read("Support.log").decode("latin-1")[-2000:])
            if entry in names:
                check(len(archive.read(entry)) > 0, "%s is not empty" % entry)
        if "Support.log" in names:
            log = archive.read("Support.log").decode("latin-1")
            for line in ("InitSupport", 'Start generating support package: "', "End generating support package"):
                check(line in log, "Support.log has %r" % line)


def check_product_info(document):
    """The product's edition under "Velmora info" (empty for the demo, which records none)."""
    folders = [node for node in document.getElementsByTagName("FolderNode")
               if node.getAttribute("SHORTDESC") == "Velmora info"]
    check(len(folders) == 1, "xmltree.xml holds one \"Velmora info\" folder")
    if folders:
        leaves = [node for node in folders[0].getElementsByTagName("LeafNode")
                  if node.getAttribute("SHORTDESC") == "Edition"]
        check(len(leaves) == 1 and leaves[0].getAttribute("VALUETYPE") == "2",
              "\"Velmora info\" holds the text leaf \"Edition\"")


SYSTEM_FOLDERS = ["OS information", "Times", "Locales", "Installed Keyboards", "Processor info",
                  "Memory status", "Disk drives"]


def child_nodes(node):
    return [child for child in node.childNodes if child.nodeType == child.ELEMENT_NODE]


def folder_titled(parent, title):
    """The one FolderNode child of parent with this SHORTDESC, or None (a failed check)."""
    found = [child for child in child_nodes(parent)
             if child.tagName == "FolderNode" and child.getAttribute("SHORTDESC") == title]
    check(len(found) == 1, "xmltree.xml: one %r below %r (found %d)" % (title, parent.getAttribute("SHORTDESC"),
                                                                        len(found)))
    return found[0] if len(found) == 1 else None


# A listing whose source (the local security authority, the service manager) did not answer
# within the tool's own bound, which no test scales: the folder stays empty with this STATUS, and
# support.log says which source. On a machine far busier than the pace the suite measured, that
# is the tool's sound behaviour, not a fault.
LISTING_NOT_ANSWERED = "1460"


def check_machine_info(document):
    """The machine's jobs of the script: the seven system folders, the running processes and the
    services' states (each listing something, unless its source did not answer in time)."""
    root = child_nodes(document.documentElement)[0]
    system = folder_titled(root, "System Info")
    if system is not None:
        titles = [child.getAttribute("SHORTDESC") for child in child_nodes(system)]
        check([title for title in titles if title in SYSTEM_FOLDERS] == SYSTEM_FOLDERS,
              "\"System Info\" holds the seven system folders in order: %s" % titles)
    for job, listing in (("Processes Check", "List of running processes"), ("Services Check", "Services Status")):
        checked = folder_titled(root, job)
        listed = folder_titled(checked, listing) if checked is not None else None
        if listed is None:
            continue
        if not child_nodes(listed) and listed.getAttribute("STATUS") == LISTING_NOT_ANSWERED:
            print("%r is empty: its source did not answer within the tool's bound" % listing)
            continue
        check(len(child_nodes(listed)) > 0, "%r lists something (STATUS %r)" % (listing, listed.getAttribute("STATUS")))


def check_product_files(archive, names, drive):
    """The dump job packs the product's dumps (any case) under log/, the micro-update job its
    list as av-microupdates.txt."""
    log = os.path.join(drive, "ProgramData", "Velmora Software", "Velmora", "log")
    for dump in ("crash1.dmp", "crash2.DMP"):
        entry = "log/" + dump
        check(entry in names, "the dump job packed %s" % entry)
        if entry in names:
            with open(os.path.join(log, dump), "rb") as file:
                check(archive.read(entry) == file.read(), "%s packed unchanged" % entry)
    check("log/notdmp.txt" not in names, "notdmp.txt is no dump")
    check("av-microupdates.txt" in names, "the package holds av-microupdates.txt")
    if "av-microupdates.txt" in names:
        updates = archive.read("av-microupdates.txt")
        check(re.fullmatch(rb"mu1=1700000000 : [^\r\n]+\r\nbad\r\n", updates) is not None,
              "av-microupdates.txt: the dated entry, then the bad one alone, CR LF, no mark: %r" % updates)


def zips_in(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".zip")) if os.path.isdir(folder) else []


def prefix_processes(prefix, name):
    """Linux ids of the prefix's Wine processes whose command line names the program."""
    return [pid for pid, command_line in prefix_command_lines(prefix) if name.encode() in command_line.lower()]


def windows_processes(prefix, command_line):
    """Linux ids of the prefix's Wine processes of the program (its file name) with exactly these
    arguments."""
    name, *args = command_line
    wanted = [os.fsencode(arg) for arg in args]
    found = []
    for pid, line in prefix_command_lines(prefix):
        words = line.rstrip(b"\0").split(b"\0")
        if len(words) > len(wanted) and words[len(words) - len(wanted):] == wanted and \
                words[-len(wanted) - 1].lower().endswith(os.fsencode(name).lower()):
            found.append(pid)
    return found


def what_the_prefix_runs(prefix):
    """The prefix's Wine processes as a hang left them: each one's command line and each of its
    threads' state and the kernel function it waits in, which tell a start stuck in the emulator, a
    wait on a child and a busy loop apart."""
    lines = ["what the prefix runs at the hang detector's end:"]
    for pid, command_line in prefix_command_lines(prefix):
        lines.append("  %s %s" % (pid, command_line.replace(b"\0", b" ").decode("utf-8", "replace")[:200]))
        with contextlib.suppress(OSError):
            for thread in sorted(os.listdir("/proc/%s/task" % pid), key=int):
                with contextlib.suppress(OSError):
                    with open("/proc/%s/task/%s/stat" % (pid, thread)) as file:
                        state = file.read().rsplit(")", 1)[1].split()[0]
                    with open("/proc/%s/task/%s/wchan" % (pid, thread)) as file:
                        waits_in = file.read().strip() or "-"
                    lines.append("    thread %s: %s in %s" % (thread, state, waits_in))
    return "\n".join(lines)


def prefix_command_lines(prefix):
    """The Linux ids of the prefix's Wine processes with their command lines (NUL between words)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as file:
                if ("WINEPREFIX=" + prefix).encode() not in file.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as file:
                found.append((pid, file.read()))
        except OSError:
            pass
    return found


def plant_staging_link(prefix, packages):
    """A link to a folder in the staging root, as a hostile user may put there (a junction on
    Windows), pointing at C:\\victim with a file and a sub-folder with a file. Returns the link
    and the victim's files with their contents."""
    victim = os.path.join(prefix, "drive_c", "victim")
    files = {os.path.join(victim, "file.txt"): b"keep", os.path.join(victim, "sub", "inner.txt"): b"keep too"}
    for path, data in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
    staging = os.path.join(packages, "CaseloomTmp")
    os.makedirs(staging, exist_ok=True)
    link = os.path.join(staging, "old-staging")
    os.symlink(victim, link)
    return link, files


def plant_file_links(prefix, packages):
    """Links to files where the tool removes, as a hostile user may put them: in the staging root
    (one named like a run's folder, one like a run's marker) and inside a folder that an ended run
    left there. Returns the links and their targets with their contents."""
    victim = os.path.join(prefix, "drive_c", "victim-files")
    staging = os.path.join(packages, "CaseloomTmp")
    left = os.path.join(staging, "run-76-1")
    os.makedirs(victim, exist_ok=True)
    os.makedirs(os.path.join(left, "sub"), exist_ok=True)
    links = {os.path.join(staging, "run-77-1"): "f1.txt", os.path.join(staging, "run-78-1.lock"): "f2.txt",
             os.path.join(left, "inner-link.txt"): "f3.txt", os.path.join(left, "sub", "deep-link.txt"): "f4.txt"}
    targets = {}
    for link, name in links.items():
        target = os.path.join(victim, name)
        targets[target] = b"MARKER-of-the-user " + name.encode()
        with open(target, "wb") as file:
            file.write(targets[target])
        os.symlink(target, link)
    return sorted(links), targets


def c_drive_path(prefix, path):
    """A path of the prefix's C: drive as its programs see it."""
    return "C:\\" + os.path.relpath(path, os.path.join(prefix, "drive_c")).replace("/", "\\")


def plant_leaving_markers(prefix, packages):
    """Markers of ended runs, each with the staging folder it left, whose paths leave the package
    folder through ".." parts written with '\\' and '/', for the user's zip beside the folder.
    Returns the user's zip, its content and the left staging folders."""
    victim = os.path.join(os.path.dirname(packages), "victim-beside.zip")
    data = b"MARKER-the user's zip beside the package folder"
    write_bytes(victim, data)
    folder = c_drive_path(prefix, packages)
    staging = os.path.join(packages, "CaseloomTmp")
    left = []
    for number, recorded in enumerate((folder + "\\..\\victim-beside.zip", folder + "/../victim-beside.zip",
                                       folder + "\\sub/../../victim-beside.zip")):
        run = os.path.join(staging, "run-79-%d" % number)
        write_bytes(os.path.join(run, "copy.bin"), b"an ended run's copy")
        write_bytes(run + ".lock", recorded.encode("utf-16-le"))
        left.append(run)
    return victim, data, left


def check_leaving_markers_harmless(victim, data, left):
    """The user's zip beside the package folder keeps its content; the ended runs' staging is gone."""
    check(read_bytes(victim) == data, "a marker naming a path out of the package folder deleted nothing")
    for run in left:
        check(not os.path.exists(run) and not os.path.exists(run + ".lock"),
              "an ended run's staging is cleaned up: %s" % os.path.basename(run))
    if os.path.exists(victim):
        os.unlink(victim)


def plant_product_file_links(prefix):
    """Links to files outside the product in its log folder, which users may be able to write while
    the tool runs elevated: a symbolic link (Wine opens it as the file it points to) and a hard
    link (a second name of a user's file). Returns the links and their targets with contents."""
    log = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
    outside = os.path.join(prefix, "drive_c", "victim-product-links")
    os.makedirs(outside, exist_ok=True)
    links = {}
    for name, make in (("steal.log", os.symlink), ("hard.log", os.link)):
        target = os.path.join(outside, name + ".txt")
        links[os.path.join(log, name)] = (target, b"MARKER-outside the product " + name.encode())
        write_bytes(target, links[os.path.join(log, name)][1])
        make(target, os.path.join(log, name))
    return links


def package_and_sent_copy(service, email, zip_path):
    """The entries of the package and of the copy the service stored of the address's last ticket
    (none when either cannot be read)."""
    sent = tickets_of(service, email)
    stored = service.package("0aff%08x" % sent[-1]["number"]) if sent else None
    return zip_contents(zip_path), zip_contents(stored) if stored else {}


def check_product_file_links_left_out(links, service, email, zip_path, packages, log_before):
    """Neither target's content is in the package or the service's copy, each target is unchanged,
    and support.log says why each link was left out. The links and their targets go here."""
    contents, stored_contents = package_and_sent_copy(service, email, zip_path)
    check(bool(contents) and bool(stored_contents), "the package and the service's copy read whole")
    log = read_log(os.path.join(packages, "support.log"))[log_before:]
    for link, (target, data) in links.items():
        name = os.path.basename(link)
        for what, entries in (("the package", contents), ("the service's copy", stored_contents)):
            check(not any(data in entry for entry in entries.values()), "%s holds nothing of %s" % (what, name))
        check(read_bytes(target) == data, "the file %s leads to is unchanged" % name)
        why = "it is a link" if name == "steal.log" else "it has another name too"
        said = [line for line in log if "\\Velmora\\log\\%s\" is left out of the package: %s" % (name, why) in line]
        check(len(said) == 1, "support.log says once why %s was left out (got %r)" % (name, said))
        os.unlink(link)
        os.unlink(target)


USER_TOKEN = b"TOKEN-4e7b"


def plant_users_files(folder, names):
    """A user's files in the folder, each name carrying the token and each of a size no file of the
    product has; returns their paths with their contents."""
    os.makedirs(folder, exist_ok=True)
    planted = {}
    for number, name in enumerate(names):
        path = os.path.join(folder, USER_TOKEN.decode() + "-" + name)
        planted[path] = (b"MARKER-" + name.encode()).ljust(7001 + 13 * number, b".")
        write_bytes(path, planted[path])
    return planted


def shown_of_the_users(planted, text):
    """What of the user's files the bytes show: the token of their names, their digests, their sizes."""
    shown = [USER_TOKEN.decode()] if USER_TOKEN in text else []
    for path, data in planted.items():
        for digest in (hashlib.sha256(data).hexdigest(), hashlib.sha1(data).hexdigest()):
            if digest.encode() in text:
                shown.append("the digest of " + os.path.basename(path))
        if b";%d" % len(data) in text:
            shown.append("the size of " + os.path.basename(path))
    return shown


def linked_log_folder_run(service, tool, env, prefix, packages):
    """The product's log folder and its program folder's UI resources replaced by links to a user's
    folders, and its libcef.dll by a link to a user's file (a user may make them where the tool runs
    elevated): the package is made and sent with nothing of what lies behind them: no log, no dump,
    and neither the names (each carries a token), the sizes nor the digests of the user's files in
    any listing (LogFiles.txt, ProgramFiles.txt, UiResources.txt) or in support.log, which says that
    the folders were left out naming only the product's own paths. The product's own folders and file
    are put back here."""
    log = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
    program = os.path.join(prefix, "drive_c", "Program Files (x86)", "Velmora Software", "Velmora")
    outside = os.path.join(prefix, "drive_c", "victim-linked-log")
    outside_resources = os.path.join(prefix, "drive_c", "victim-linked-resources")
    marker = os.path.join(outside, "outside.log")
    dump = os.path.join(outside, "private.dmp")
    os.makedirs(outside, exist_ok=True)
    write_bytes(marker, b"MARKER-behind the product's linked log folder")
    # The product's dump job packs every dump of its log folder: a user's dump behind the link
    # is no dump of the product's.
    write_bytes(dump, b"MARKER-a user's own crash dump")
    planted = plant_users_files(outside, ["diary.log", "secret.dmp"])
    planted.update(plant_users_files(os.path.join(outside, "sub"), ["notes.txt"]))
    planted.update(plant_users_files(outside_resources, ["photo.dll", "letter.json"]))
    planted.update(plant_users_files(outside_resources, ["libcef.dll"]))
    user_library = [path for path in planted if path.endswith("libcef.dll")][0]
    log_path = os.path.join(packages, "support.log")
    log_before = len(read_log(log_path))
    before = zips_in(packages)
    linked = [(log, outside), (os.path.join(program, "resources"), outside_resources),
              (os.path.join(program, "libcef.dll"), user_library)]
    for place, target in linked:
        os.rename(place, place + ".own")
        os.symlink(target, place)
    try:
        code, out = run_tool(tool, env, "-silent", "-email", "linked-log@example.com")
    finally:
        for place, _ in linked:
            os.unlink(place)
            os.rename(place + ".own", place)
    check(ended_with(code, out, b"Support file was uploaded"), "a linked log folder: sent (got %s %r)" % (code, out))
    made = [name for name in zips_in(packages) if name not in before]
    check(len(made) == 1, "a linked log folder: one package (got %s)" % made)
    contents, stored_contents = package_and_sent_copy(service, "linked-log@example.com",
                                                      os.path.join(packages, made[0]) if made else "")
    check(bool(contents) and bool(stored_contents), "a linked log folder: the package and the service's copy read")
    for what, entries in (("the package", contents), ("the service's copy", stored_contents)):
        check(nothing_of_the_user_in(entries), "a linked log folder: %s holds nothing behind the links" % what)
        every_byte = b"\n".join(name.encode() + b"=" + data for name, data in entries.items())
        shown = shown_of_the_users(planted, every_byte)
        check(not shown, "a linked log folder: %s shows nothing of the user's files (got %s)" % (what, shown))
        for listing in ("health/ProgramFiles.txt", "Resources/UiResources.txt"):
            check(listing in entries, "a linked log folder: %s holds %s" % (what, listing))
        check("health/LogFiles.txt" not in entries, "a linked log folder: %s holds no listing of it" % what)
    check(b"dark.css" not in contents.get("Resources/UiResources.txt", b""),
          "a linked log folder: the linked resources folder is not listed")
    lines = read_log(log_path)[log_before:]
    shown = shown_of_the_users(planted, "\n".join(lines).encode("utf-8", "replace"))
    check(not shown, "a linked log folder: support.log shows nothing of the user's files (got %s)" % shown)
    for name in ("outside.log", "private.dmp"):
        named = [line for line in lines if name in line]
        check(not named, "a linked log folder: support.log does not name %s behind the link (got %r)" % (name, named))
    check(not [line for line in lines if "victim-linked" in line], "a linked log folder: support.log does not say where the links lead")
    for product_path in ('\\Velmora\\log"', '\\Velmora\\resources"', '\\Velmora\\libcef.dll"'):
        said = [line for line in lines if product_path in line]
        check(bool(said) and all(" is left out of the " in line and "link" in line for line in said),
              "a linked log folder: support.log says why %s was left out, and only that (got %r)" % (product_path, said))
    check(read_bytes(marker) == b"MARKER-behind the product's linked log folder", "the linked folder's file is unchanged")
    check(read_bytes(dump) == b"MARKER-a user's own crash dump", "the linked folder's dump is unchanged")
    check(all(read_bytes(path) == data for path, data in planted.items()), "the user's files are unchanged")
    shutil.rmtree(outside)
    shutil.rmtree(outside_resources)


def zip_contents(path):
    """Every entry of a zip, name to bytes (none when it cannot be read)."""
    try:
        with zipfile.ZipFile(path) as archive:
            return {name: archive.read(name) for name in archive.namelist()}
    except (OSError, zipfile.BadZipFile):
        return {}


def nothing_of_the_user_in(contents):
    return not any(b"MARKER-" in data for data in contents.values())


def check_file_links_left_alone(links, targets, packages, zip_path, log_before):
    """No removal of the run deleted what a link to a file points to; support.log names each link it
    left (Wine cannot remove a Unix link without its target) after its first log_before lines, and
    the package holds none of the targets. The links and the folder they were in are removed here."""
    for path, data in targets.items():
        kept = open(path, "rb").read() if os.path.isfile(path) else None
        check(kept == data, "a link's target keeps its content: %s (got %r)" % (path, kept))
    log = read_log(os.path.join(packages, "support.log"))[log_before:]
    for link in links:
        tail = "\\" + "\\".join(os.path.relpath(link, packages).split(os.sep)) + '"'
        left = [line for line in log if "Left the link" in line and tail in line]
        check(len(left) == 1, "support.log says once that the link %s was left (got %r)" % (tail, left))
        check(not [line for line in log if "Removed" in line and tail in line], "no link is said removed: %s" % tail)
    check(nothing_of_the_user_in(zip_contents(zip_path)), "the package holds nothing a link points to")
    for link in links:
        if os.path.islink(link):
            os.unlink(link)
    shutil.rmtree(os.path.join(packages, "CaseloomTmp", "run-76-1"), ignore_errors=True)


def check_staging_link_left_alone(link, files, packages):
    """The start-of-run clean-up never follows the link: every file of the victim is there, and
    support.log says what the clean-up did with the link (Windows removes it as a link; Wine cannot
    remove a Unix link without its target, so it stays). The link and the root are removed here."""
    for path, data in files.items():
        kept = None
        if os.path.isfile(path):
            with open(path, "rb") as file:
                kept = file.read()
        check(kept == data, "the staging link's target keeps %s (got %r)" % (path, kept))
    with open(os.path.join(packages, "support.log"), "rb") as file:
        lines = [line for line in file.read().splitlines() if b'the link "' in line]
    named = [line for line in lines if re.search(rb'the link "C:\\.*\\CaseloomTmp\\old-staging"', line)]
    check(len(named) == 1, "support.log says once what the clean-up did with the link (got %r)" % lines)
    staging = os.path.dirname(link)
    left = sorted(os.listdir(staging)) if os.path.isdir(staging) else []
    check(left in ([], ["old-staging"]), "no temporary folder left but the link (got %s)" % left)
    if os.path.islink(link):
        os.unlink(link)
    if os.path.isdir(staging):
        os.rmdir(staging)


def linked_staging_root_run(tool, env, prefix, packages):
    """The staging root itself a link to C:\\victim: nothing is staged, cleaned up or removed
    through it. Windows removes the link as a link and stages in a folder of its own; Wine cannot,
    so the run makes no package there and fails with 3."""
    victim = os.path.join(prefix, "drive_c", "victim-root")
    files = {os.path.join(victim, "file.txt"): b"keep", os.path.join(victim, "run-1-1"): b"not the tool's",
             os.path.join(victim, "sub", "inner.txt"): b"keep too"}
    for path, data in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
    root = os.path.join(packages, "CaseloomTmp")
    os.symlink(victim, root)
    before = zips_in(packages)
    code, out = run_tool(tool, env, "-silent", "-email", "linked-root@example.com")
    check(code == 3, "a linked staging root: exit code 3 (got %s)" % code)
    check(out == b"Support file could not be created", "a linked staging root: the failure text (got %r)" % out)
    check(zips_in(packages) == before, "a linked staging root: no package")
    for path, data in files.items():
        kept = open(path, "rb").read() if os.path.isfile(path) else None
        check(kept == data, "a linked staging root's target keeps %s (got %r)" % (path, kept))
    check(os.path.islink(root), "a linked staging root is left as it is")
    os.unlink(root)


def closed_while_collecting(tool, env, prefix, packages):
    """taskkill (WM_CLOSE) while the system-information tool hangs: the run cancels its
    collection, ends the tool and prints the cancelled result as its exit code. The tool's own
    limit for the hanging tool (ten minutes) would end the run with a package: a run that ends
    cancelled, with none, ended at the close."""
    pid_file = os.path.join(prefix, "drive_c", "msinfo32.pid")
    before = zips_in(packages)
    with tempfile.TemporaryFile() as out:
        run_of_tool = ToolRun(tool, ["-silent", "-email", "user@example.com"],
                              dict(env, CASELOOM_FAKE_MSINFO_HANG="C:\\msinfo32.pid"), stdout=out)
        caseloom = run_of_tool.process
        try:
            # No event reaches this script from inside the prefix: look for the tool's id file.
            deadline = time.monotonic() + run_seconds()
            while not os.path.exists(pid_file) and time.monotonic() < deadline and caseloom.poll() is None:
                time.sleep(0.2)
            check(os.path.exists(pid_file), "closed: the system-information tool started")
            closed = time.monotonic()
            run(["wine", "taskkill", "/im", os.path.basename(tool)], env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            try:
                code = run_of_tool.wait(timeout=setup_bounds.hang_bound(30))
            except subprocess.TimeoutExpired:
                code = "none: not ended %d s after the close" % setup_bounds.hang_bound(30)
            print("closed: the run ended %.1f s after the taskkill" % (time.monotonic() - closed))
        finally:
            run_of_tool.kill()
        out.seek(0)
        printed = out.read()
    check(code == 995, "closed: exit code 995 (got %s)" % code)
    check(printed == b"Operation aborted by user.", "closed: the cancelled text (got %r)" % printed)
    check(zips_in(packages) == before, "closed: no package left")
    check(not os.path.exists(os.path.join(packages, "CaseloomTmp")), "closed: no temporary folder left")
    check(prefix_processes(prefix, "msinfo32") == [], "closed: the hanging tool was ended")


def tickets_of(service, email):
    return [t for t in service.tickets() if dict(t["pairs"]).get("email") == email]


def check_ticket(service, ticket, zip_path, email):
    """The pairs in order, UTF-8 throughout, header values untrimmed, "desc" last; the upload
    equal to the zip."""
    keys = [key for key, _ in ticket["pairs"]]
    values = dict(ticket["pairs"])
    check(ticket["action"] == "csSubmit", "the ticket's action is csSubmit")
    check(keys == ["email", "FROM", "X-Velmora-Version", "Brand", "package_id", "desc"],
          "the ticket's pairs in order (got %s)" % keys)
    check(values.get("email") == email and values.get("FROM") == email, "email and FROM carry the address")
    check(values.get("X-Velmora-Version", "").startswith(" "), "header values are not trimmed: %r" %
          values.get("X-Velmora-Version"))
    check(values.get("X-Velmora-Version", "").strip() == "23.10.6086",
          "the ticket carries the demo product's installed version: %r" % values.get("X-Velmora-Version"))
    check(values.get("Brand") == "Velmora", "Brand is Velmora")
    check(values.get("package_id") == os.path.basename(zip_path), "package_id names the zip")
    desc = values.get("desc", "")
    check(desc.startswith("This is automatically generated text.") and "VelmoraDIAG-GUID=" in desc and
          "\r" not in desc and desc.endswith("\n"), "desc holds the body lines, LF-ended: %r" % desc[:80])
    # Every key and value came through python's protobuf, which refuses strings that are not UTF-8.
    with open(ticket["raw"], "rb") as raw:
        decoded = subprocess.run(["protoc", "--proto_path=" + SOURCE, "--decode=com.velmora.fr.proto.FrRequest",
                                  "framework/gpb/flowret_envelope.proto"], stdin=raw, cwd=SOURCE,
                                 stdout=subprocess.PIPE).stdout
    check(decoded.startswith(b"payload: "), "protoc --decode reads the ticket request")
    stored = service.package("0aff%08x" % ticket["number"])
    with open(zip_path, "rb") as file:
        check(stored is not None and open(stored, "rb").read() == file.read(), "the uploaded body equals the zip")


def step2_event(record):
    """The action and label of a Step2 event the stand-in logged in its analytics log; None for
    an event of another category."""
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(record["path"]).query)
    return (query.get("ea", [""])[0], query.get("el", [""])[0]) if query.get("ec") == ["Step2"] else None


def check_analytics(service, expected, since=0, what="analytics", path=""):
    """The Step2 events after the first `since` lines of the analytics log, those under the path."""
    seen = [event for event in map(step2_event, [record for record in service.log("analytics.log")[since:]
                                                 if record["path"].startswith(path)]) if event]
    check(seen == expected, "%s: events in order, each once (got %s)" % (what, seen))


def import_test_ca(ca_tool, service, env):
    """The stand-in's CA becomes a trusted root of the prefix, as on a machine that trusts the
    service; the tool still ignores certificate errors for the address literal
    (see docs/services.md)."""
    der = os.path.join(service.state, "ca.der")
    result = run([WINE_RUN, ca_tool, "Z:" + der.replace("/", "\\")], env, stdout=subprocess.DEVNULL)
    check(result.returncode == 0, "the test CA is imported (exit code %d)" % result.returncode)
    with open(der, "rb") as file:
        thumbprint = hashlib.sha1(file.read()).hexdigest().upper()
    query = run(["wine", "reg", "query", r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates"], env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace")
    check(thumbprint in query.stdout.upper(), "the Root store holds the test CA %s" % thumbprint)


# A ticket's answer is given up at the latest 60 s after its request went out (a slow service's
# after 30 s: docs/services.md, "Bounds of the requests"; the tests give the tool that bound scaled
# by the machine's pace, stand_in.LOOPBACK_BOUND_SECONDS); the stand-in sees that end only with
# the run's next request, the second attempt's ticket or the closing "UploadingPackage" event,
# which on a loaded machine that emulates 32-bit code can come long after it: the tool's bound,
# and a hang detector for that step.
ATTEMPT_SECONDS = stand_in.LOOPBACK_BOUND_SECONDS + setup_bounds.hang_bound(20)


def attempt_waits(service, email, path):
    """How long each attempt of the run for the address waited for its answer, by the stand-in's
    own clock: from its ticket's arrival to the run's next request, the next attempt's ticket or
    the "UploadingPackage" end event among the analytics events under the run's own path."""
    arrivals = [ticket["time"] for ticket in tickets_of(service, email)]
    events = [(record["time"], step2_event(record)) for record in service.log("analytics.log")
              if record["path"].startswith(path)]
    ends = [when for when, event in events if event and event[0] == "UploadingPackage" and event[1].startswith("End")]
    return [end - arrival for arrival, end in zip(arrivals, arrivals[1:] + ends[:1])]


# The service's failures; cutclose and cutreset: a 200 whose announced body never comes.
FAILURE_SCENARIOS = ("status500", "reset", "garbage", "slow", "cutclose", "cutreset")


def submission_runs(service, tool, env, packages, support_ini):
    """The service's failures, all at once beside a run whose second attempt succeeds (each run's
    analytics events under a path of its own, its package told by its ticket), then the sending
    switch, each a run of its own."""
    env = dict(env, **service.environment())
    log_before = len(read_log(os.path.join(packages, "support.log")))
    scenarios = FAILURE_SCENARIOS + ("failonce",)
    results = runs_at_once(tool, {"scenario-%s@example.com" % scenario: own_analytics(service, env, scenario)
                                  for scenario in scenarios}, run_seconds())
    kept = []
    for scenario in FAILURE_SCENARIOS:
        email = "scenario-%s@example.com" % scenario
        code, out = results[email]
        waits = attempt_waits(service, email, "/%s/" % scenario)
        print("%s: the attempts waited %s s by the stand-in's clock"
              % (scenario, ", ".join("%.1f" % wait for wait in waits)))
        check(len(waits) == 2 and max(waits) < ATTEMPT_SECONDS,
              "%s: each attempt's wait ends in time (%s s)" % (scenario, ", ".join("%.0f" % wait for wait in waits)))
        check(code not in (0, 87), "%s: the submission's error code (got %s)" % (scenario, code))
        check(out == b"Upload of support file failed", "%s: the failure text (got %r)" % (scenario, out))
        sent = tickets_of(service, email)
        check(len(sent) == 2, "%s: two attempts" % scenario)
        check_analytics(service, [("GeneratingPackage", "Start"), ("UploadingPackage", "Start"),
                                  ("UploadingPackage", "End (fail)"), ("GeneratingPackage", "End (fail)")],
                        what=scenario, path="/%s/" % scenario)
        named = dict(sent[0]["pairs"]).get("package_id") if sent else None
        check(named in zips_in(packages), "%s: the package stays on disk (%s)" % (scenario, named))
        kept.append(named)
    code, out = results["scenario-failonce@example.com"]
    if not check(ended_with(code, out, b"Support file was uploaded"),
                 "a second attempt that succeeds (got %s %r)" % (code, out)):
        print("\n".join(read_log(os.path.join(packages, "support.log"))[log_before:]))
    sent = tickets_of(service, "scenario-failonce@example.com")
    check(len(sent) == 2, "failonce: two tickets")
    kept += [dict(ticket["pairs"]).get("package_id") for ticket in sent[:1]]
    latest = ini_value(support_ini, "LatestPackage") or ""
    check(any(latest.endswith("\\%s" % name) for name in kept if name),
          "LatestPackage names the package of one of these runs (got %r)" % latest)

    set_ini_value(support_ini, "AutoSend", "0")
    email = "unsent@example.com"
    code, out = run_tool(tool, env, "-silent", "-email", email)
    check(ended_with(code, out, b"Support file was created"), "AutoSend=0: created, not sent (got %s %r)" % (code, out))
    check(tickets_of(service, email) == [], "AutoSend=0: no ticket")
    email = "forced@example.com"
    code, out = run_tool(tool, env, "-silent", "-email", email, "-ftp")
    check(ended_with(code, out, b"Support file was uploaded"), "AutoSend=0 with -ftp: sent (got %s %r)" % (code, out))
    check(len(tickets_of(service, email)) == 1, "-ftp: one ticket")

    # Sending is on only for exactly 1.
    set_ini_value(support_ini, "AutoSend", "2")
    email = "autosend2@example.com"
    before = zips_in(packages)
    code, out = run_tool(tool, env, "-silent", "-email", email)
    check(ended_with(code, out, b"Support file was created"), "AutoSend=2: created, not sent (got %s %r)" % (code, out))
    check(tickets_of(service, email) == [], "AutoSend=2: no ticket")
    check(len(zips_in(packages)) == len(before) + 1, "AutoSend=2: the package is kept")


# The ticket service's answer time limit for the runs against services that never answer whole
# (loopback only, see docs/services.md, "Bounds of the requests"): shorter than the real 60 s where
# the machine allows, so that those runs end sooner, and scaled by the machine's pace, so that the
# answers which do come in them are never given up on a slow machine.
ANSWER_SECONDS = setup_bounds.hang_bound(2)
HOSTILE_RUNS = {"scenario-trickle@example.com": "the answer did not come whole within %d s" % ANSWER_SECONDS,
                "scenario-tricklehead@example.com": "the answer did not come whole within %d s" % ANSWER_SECONDS,
                "scenario-endless@example.com": "the answer is longer than 1048576 bytes",
                "upload-trickleanswer@example.com": "the answer did not come whole within %d s" % ANSWER_SECONDS}


# The run whose external-address service trickles its answer too.
HOSTILE_ADDRESS_RUN = "scenario-endless@example.com"

# The way to the service, beside them: a relay that passes the service's bytes one a second (the
# TLS handshake trickles; the connection's time limit shortened as the answer's), an uplink that
# takes the package at 24 KiB/s, and a service that redirects its ticket to the other party while
# the other party is the proxy in the environment (tools/support_service/other_party.py). A log
# of incompressible bytes in the product's log folder makes these packages large enough that
# their last bytes arrive over the slow uplink well after the answer's limit (the tool allows for
# them: its allowance counts such a body at 16 KiB/s, slower than the uplink).
CONNECT_SECONDS = ANSWER_SECONDS
UPLINK_RATE = 24 * 1024
UPLINK_LOG_BYTES = (ANSWER_SECONDS + 10) * UPLINK_RATE
# What the tool itself waits out in those runs at most: the trickled external address's 60 s, and
# two attempts of a slow upload and an answer that never comes whole.
HOSTILE_TOOL_WAITS = 60 + 6 * ANSWER_SECONDS
SLOW_HANDSHAKE_RUN = "slow-handshake@example.com"
SLOW_UPLINK_RUN = "upload-slowlink@example.com"
REDIRECT_RUN = "scenario-redirect307@example.com"
# And a captive portal in the way of the plain web GETs (analytics, the version list): every one is
# answered with a 302 to itself. Each request follows at most 3 redirects (docs/services.md,
# "Bounds of the requests").
PORTAL_RUN = "portal@example.com"
PORTAL_PATH = "/portal-run/"
PORTAL_REQUESTS_PER_GET = 4


def route_environment(service, email):
    """The run's own settings of the way to the service."""
    if email == SLOW_HANDSHAKE_RUN:
        return {"CASELOOM_SUPPORT_SERVICE": "127.0.0.1:%d" % service.slow_handshake_port,
                "CASELOOM_LOOPBACK_CONNECT_SECONDS": str(CONNECT_SECONDS)}
    if email == REDIRECT_RUN:
        proxy = "http://127.0.0.2:%d" % service.proxy_port
        return {"http_proxy": proxy, "https_proxy": proxy}
    if email == PORTAL_RUN:
        portal = "http://127.0.0.1:%d%s" % (service.portal_port, PORTAL_PATH)
        return {"CASELOOM_ANALYTICS_URL": portal + "collect", "CASELOOM_VERSION_URL": portal + "version.xml"}
    return {}


def hostile_answer_runs(service, tool, env, prefix, packages):
    """Services whose answer never comes whole, all at once: one byte a second of a long body, the
    status line and headers so, a body without end, the package's answer trickled. Each attempt
    ends at the answer's time or size limit and the run with the time-out code after two
    attempts, saying which limit in support.log, its package kept. One run's external-address
    service trickles as well: the collection's request ends at the tool's bound of 60 s, and the
    report tree records the time-out. Beside them the runs of route_runs."""
    env = dict(env, **service.environment())
    env["CASELOOM_LOOPBACK_ANSWER_SECONDS"] = str(ANSWER_SECONDS)
    before = zips_in(packages)
    log_path = os.path.join(packages, "support.log")
    log_before = len(read_log(log_path))
    uplink_log = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log", "uplink.log")
    with open(uplink_log, "wb") as file:
        file.write(os.urandom(UPLINK_LOG_BYTES))
    runs = {}
    for email in list(HOSTILE_RUNS) + [SLOW_HANDSHAKE_RUN, SLOW_UPLINK_RUN, REDIRECT_RUN, PORTAL_RUN]:
        runs[email] = dict(env, **route_environment(service, email))
        if email == HOSTILE_ADDRESS_RUN:
            runs[email]["CASELOOM_EXTERNAL_IP_HOST"] = "127.0.0.1:%d" % service.hostile_port
    # Making the package and two attempts of a few limits each, eight runs at once.
    results = runs_at_once(tool, runs, run_seconds(HOSTILE_TOOL_WAITS))
    os.unlink(uplink_log)
    for email in HOSTILE_RUNS:
        code, printed = results[email]
        check(code == 12002, "%s: the time-out code 12002 (got %s)" % (email, code))
        check(printed == b"Upload of support file failed", "%s: the failure text (got %r)" % (email, printed))
        sent = tickets_of(service, email)
        check(len(sent) == 2, "%s: two attempts (got %d)" % (email, len(sent)))
        if email.startswith("upload-"):
            check(all(service.package("0aff%08x" % ticket["number"]) for ticket in sent),
                  "%s: the package went up with each attempt" % email)
    new = [name for name in zips_in(packages) if name not in before]
    check(len(new) == len(runs), "every package stays on disk (new %s)" % new)
    sent = tickets_of(service, HOSTILE_ADDRESS_RUN)
    named = dict(sent[0]["pairs"]).get("package_id") if sent else None
    if named in new:
        with zipfile.ZipFile(os.path.join(packages, named)) as archive:
            tree = archive.read("xmltree.xml").decode("utf-16")
        check(re.search(r'<FolderNode SHORTDESC="external IP"[^>]* STATUS="12002"', tree) is not None,
              "the trickled external address ends at its bound (12002 in xmltree.xml)")
    log = read_log(log_path)[log_before:]
    for what in set(HOSTILE_RUNS.values()):
        expected = 2 * list(HOSTILE_RUNS.values()).count(what)
        found = len([line for line in log if "Pelterra client: " + what in line])
        check(found == expected, "support.log: %d attempts ended so: %s (got %d)" % (expected, what, found))
    route_checks(service, results, log, packages)


def route_checks(service, results, log, packages):
    """A trickled handshake ends each attempt at the connection's time limit, with the time-out
    code; a package taken over a slow uplink goes up once and the run succeeds, though its last
    bytes arrive long after the last write; a redirect to the other party fails the attempt
    (12152) and nothing reaches the other party, neither as the proxy of the environment nor as
    the redirect's target; a captive portal costs each plain GET a handful of requests, and the run
    makes and sends its package."""
    code, printed = results[PORTAL_RUN]
    check(ended_with(code, printed, b"Support file was uploaded"),
          "a captive portal: the package was uploaded (got %s %r)" % (code, printed))
    asked = service.portal_targets(PORTAL_PATH)
    per_get = {target: asked.count(target) for target in asked}
    check(len(per_get) >= 2 and max(per_get.values()) <= PORTAL_REQUESTS_PER_GET,
          "a captive portal: each GET made at most %d requests (got %d requests, %s)"
          % (PORTAL_REQUESTS_PER_GET, len(asked), sorted(set(per_get.values()))))

    code, printed = results[SLOW_HANDSHAKE_RUN]
    check(code == 12002 and printed == b"Upload of support file failed",
          "a trickled handshake: the time-out code and the failure text (got %s %r)" % (code, printed))
    check(tickets_of(service, SLOW_HANDSHAKE_RUN) == [], "a trickled handshake: no ticket")
    what = "Pelterra client: the connection and the request were not made within %d s" % CONNECT_SECONDS
    found = len([line for line in log if what in line])
    check(found == 2, "support.log: both attempts of the trickled handshake ended at its bound (got %d)" % found)

    code, printed = results[SLOW_UPLINK_RUN]
    check(ended_with(code, printed, b"Support file was uploaded"),
          "a slow uplink: the package was uploaded (got %s %r)" % (code, printed))
    sent = tickets_of(service, SLOW_UPLINK_RUN)
    check(len(sent) == 1, "a slow uplink: one attempt (got %d)" % len(sent))
    if sent:
        named = dict(sent[0]["pairs"]).get("package_id")
        stored = service.package("0aff%08x" % sent[0]["number"])
        zip_path = os.path.join(packages, named or "")
        whole = stored is not None and os.path.isfile(zip_path) and \
            open(stored, "rb").read() == open(zip_path, "rb").read()
        check(whole, "a slow uplink: the service stored the package whole")
        # The fault shows only when the last bytes arrive later than the answer's limit allows.
        size = os.path.getsize(zip_path) if os.path.isfile(zip_path) else 0
        check(size > (ANSWER_SECONDS + 2) * UPLINK_RATE,
              "a slow uplink: the package (%d bytes) takes longer than the answer's limit to arrive" % size)

    code, printed = results[REDIRECT_RUN]
    check(code == 12152 and printed == b"Upload of support file failed",
          "a redirect: the failure code 12152 and text (got %s %r)" % (code, printed))
    sent = tickets_of(service, REDIRECT_RUN)
    check(len(sent) == 2 and not any(service.package("0aff%08x" % ticket["number"]) for ticket in sent),
          "a redirect: two tickets at the service, no package")
    # Other requests of the run take the proxy of the environment: WinINet's plain GETs (analytics,
    # the version list) and the framework's HTTPS download of the network tests' configurations,
    # which verifies the certificate itself and so sends the forged one nothing. That download
    # races with the end of its report, which cancels it: it may not get as far as the handshake,
    # so the network tests show the refusal for certain. Nothing of the ticket service may reach
    # the other party (no CONNECT to it, no connection to the redirect's target), nor any post.
    service_address = "CONNECT 127.0.0.1:%d " % service.https_port
    reached = [record for record in service.other_party()
               if (record["kind"] == "connect" and record["line"].startswith(service_address)) or
               (record["kind"] == "connection" and record["via"] == "direct") or record["kind"] == "request"]
    check(reached == [], "nothing of the ticket service reached the other party: %r" % reached[:5])


def crash_run(tool, env, packages, library):
    """A broken library beside the tool, loaded as it starts (riched32.dll), crashes it on a thread
    of its own while the run goes on: the run ends at once with the text of a package that could
    not be created and 575, no package, and support.log says why."""
    folder = tempfile.mkdtemp(prefix="caseloom-crash-")
    try:
        copy = os.path.join(folder, os.path.basename(tool))
        shutil.copy(tool, copy)
        shutil.copy(library, os.path.join(folder, "riched32.dll"))
        # The library beside the program rather than Wine's own.
        run_env = dict(env, WINEDLLOVERRIDES=env.get("WINEDLLOVERRIDES", "") + ";riched32=n")
        log_path = os.path.join(packages, "support.log")
        log_start = len(read_log(log_path))
        before = zips_in(packages)
        code, out = run_tool(copy, run_env, "-silent", "-email", "crash@example.com")
        check(code == 575, "a crash: exit code 575 (got %s)" % code)
        check(out == b"Support file could not be created", "a crash: the text, once (got %r)" % out)
        check(zips_in(packages) == before, "a crash: no package")
        # The code is the system's for the fault: an invalid instruction where 32-bit code is emulated.
        logged = [line for line in read_log(log_path)[log_start:] if "The run ends at once" in line]
        check(len(logged) == 1 and "(code 575): unhandled exception 0xC00000" in logged[0],
              "a crash: support.log says why (got %s)" % logged)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def standing_in(prefix, system_path, standin, env, service, **variables):
    """A library of our own in the place of the prefix's system library (system_path below
    C:\\windows), loaded before Wine's own; yields the run's environment, with the service's
    and the variables, and puts Wine's library back afterwards."""
    library = os.path.join(prefix, "drive_c", "windows", system_path)
    wine_own = library + ".wine"
    shutil.copyfile(library, wine_own)
    shutil.copyfile(standin, library)
    name = os.path.splitext(os.path.basename(library))[0]
    try:
        yield dict(env, WINEDLLOVERRIDES=env.get("WINEDLLOVERRIDES", "") + ";%s=n,b" % name,
                   **service.environment(), **variables)
    finally:
        shutil.move(wine_own, library)


def timed_silent_run(tool, env, email, limit):
    """A silent run for the address: its exit code (a text when it did not end within limit),
    what it printed, and the seconds it took."""
    started = time.monotonic()
    try:
        code, out = run_tool(tool, env, "-silent", "-email", email, timeout=limit)
    except subprocess.TimeoutExpired:
        code, out = "none: ended after %d s" % limit, b""
    return code, out, time.monotonic() - started


# The check of other anti-virus products waits at most 30 s, the checks page at most 180 s
# (docs/package.md, "The checks of the first page").
SECURITY_CENTER_BOUND = 30
CHECKS_PAGE_BOUND = 180

# The Security Center's WMI as tools/wmi_standin plays it, one run each, all at once: its connection
# hangs; each object comes 11 s after it is asked for, past the walk's 10 s wait for one fetch (the
# product in root\SecurityCenter2 alone, as from Vista on); every fetch answers after 8 s (the
# product in both namespaces, whose walk takes longer than the bound).
WMI_RUNS = {"hung-wmi@example.com": "hang-connect",
            "slow-wmi-objects@example.com": "slow-objects:11",
            "slow-wmi-fetches@example.com": "slow-next:8"}
NEWER_NAMESPACE = "ConnectServer \\\\.\\root\\SecurityCenter2 flags=0x80"
OLDER_NAMESPACE = "ConnectServer \\\\.\\root\\SecurityCenter "


def security_center_runs(service, tool, env, prefix, packages, standin, main_road_seconds):
    """The Security Center's WMI misbehaves for real: tools/wmi_standin takes the place of the
    prefix's 32-bit wbemprox.dll, where Wine registers the locator. A connection that hangs leaves
    the check of other anti-virus products at its bound, logged and sent as not known, and the
    silent run goes on to its package. A slow WMI still answers: the checks find the product,
    though a fetch runs out of its wait, or the older namespace out of the bound (which support.log
    then says). What a slow WMI's check found is judged by the order of events, not by time: the
    walk asks the older namespace only once the newer one was walked whole within its bound (that
    connection next in the stand-in's log: the checks come before the package's own walk), and
    then keeps the product. Without it the check's bound ran out first on this machine, and the
    result is not known, said so; with it the product is found, or, where the walk ran to its own
    bound in the older namespace and handed the product over later than the check waits (a second
    past its own bound, which a loaded machine that emulates 32-bit code can take), not known."""
    log_path = os.path.join(packages, "support.log")
    log_before = len(read_log(log_path))
    before = zips_in(packages)
    connections = {email: os.path.join(os.path.dirname(prefix), "wmi-connections-%s.log" % email.split("@")[0])
                   for email in WMI_RUNS}
    print("a run without a WMI of the stand-in's took %.0f s" % main_road_seconds)
    with standing_in(prefix, os.path.join("syswow64", "wbem", "wbemprox.dll"), standin, env, service) as standin_env:
        # Each run's analytics events under a path of its own, to tell its checks' events apart.
        results = runs_at_once(tool, {email: own_analytics(service, dict(
            standin_env, CASELOOM_WMI_STANDIN=mode, CASELOOM_WMI_STANDIN_LOG=windows_path(connections[email])),
            email.split("@")[0]) for email, mode in WMI_RUNS.items()}, run_seconds(CHECKS_PAGE_BOUND))
    for email, (code, out) in results.items():
        check(ended_with(code, out, b"Support file was uploaded"), "%s: a package sent (got %s %r)"
              % (WMI_RUNS[email], code, out))
    check(len([name for name in zips_in(packages) if name not in before]) == len(WMI_RUNS),
          "a package of each WMI run")
    log = read_log(log_path)[log_before:]
    not_known = [int(seconds) for seconds in re.findall(
        r"The pre-check's check of other anti-virus products did not end within (\d+) s: its result is not known",
        "\n".join(log))]
    left_out = [line for line in log if re.search(r"WMI's root\\SecurityCenter did not answer within \d+ s", line)]
    expected_not_known, reached_older, slow_in_both = [], 0, 0
    for email, mode in WMI_RUNS.items():
        with open(connections[email], errors="replace") as file:
            asked = file.read().splitlines()
        outcomes = [label for action, label in step1_events(service, "/%s/" % email.split("@")[0])
                    if action == "CheckAnotherAV"]
        print("%s: the stand-in was asked %s; the check sent %s" % (mode, asked, outcomes))
        if mode == "hang-connect":
            check(asked == [NEWER_NAMESPACE],
                  "the connection asks the newer namespace first, for WMI's own bound, and the hung one is the last "
                  "(got %s)" % asked)
        elif asked[1:2] and asked[1].startswith(OLDER_NAMESPACE):
            reached_older += 1
            slow_in_both += mode.startswith("slow-next")
            if outcomes == ["True: Norvex Shield,"]:
                continue
            print("%s: the walk kept the newer namespace's product until its own bound, but handed it over after "
                  "the check's" % mode)
        else:
            print("%s: the check's bound ran out before the newer namespace was walked whole" % mode)
        said = [re.fullmatch(r"Not known: no answer within (\d+) s", label) for label in outcomes]
        check(len(said) == 1 and said[0] and int(said[0].group(1)) <= SECURITY_CENTER_BOUND,
              "%s: the check's event says it is not known, within its bound (got %s)" % (mode, outcomes))
        expected_not_known += [int(said[0].group(1))] if len(said) == 1 and said[0] else []
    check(sorted(not_known) == sorted(expected_not_known),
          "support.log says for each check left at its bound that its result is not known, with the seconds of its "
          "event (got %s, events %s)" % (not_known, expected_not_known))
    # The older namespace, slow in both, is left out at the bound; one without the product may be
    # too, where the newer one took up nearly all of the bound.
    check(slow_in_both <= len(left_out) <= reached_older,
          "support.log: the older namespace, slow in both, was left out (got %s)" % left_out)


def step1_events(service, path_prefix):
    """The Step1 events (action, label) of the analytics log whose path begins so."""
    queries = [urllib.parse.parse_qs(urllib.parse.urlsplit(record["path"]).query)
               for record in service.log("analytics.log") if record["path"].startswith(path_prefix)]
    return [(query.get("ea", [""])[0], query.get("el", [""])[0]) for query in queries if query.get("ec") == ["Step1"]]


# The package waits for the Network List Manager at most 30 s (docs/package.md, "Steps that ask
# other services").
NETWORK_LIST_BOUND = 30


def hung_network_list_run(service, tool, env, prefix, packages, standin, main_road_seconds):
    """The Network List Manager's listing hangs for real: tools/nlm_standin takes the place of the
    prefix's 32-bit netprofm.dll, where Wine registers the manager, and never returns from
    GetNetworks. The package leaves the report at its bound, says so in support.log, and is made
    and sent without NlmNetworks.txt: without the bound the run would never end."""
    managers = os.path.join(os.path.dirname(prefix), "nlm-managers.log")
    log_path = os.path.join(packages, "support.log")
    log_before = len(read_log(log_path))
    before = zips_in(packages)
    with standing_in(prefix, os.path.join("syswow64", "netprofm.dll"), standin, env, service,
                     CASELOOM_NLM_STANDIN="hang-networks", CASELOOM_NLM_STANDIN_LOG=windows_path(managers)) as run_env:
        code, out, took = timed_silent_run(tool, run_env, "hung-nlm@example.com", run_seconds(NETWORK_LIST_BOUND))
    print("a hung Network List Manager: the run took %.0f s, one without the hang %.0f s" % (took, main_road_seconds))
    sent = ended_with(code, out, b"Support file was uploaded")
    check(sent, "a hung Network List Manager: a package sent (got %s %r)" % (code, out))
    made = [name for name in zips_in(packages) if name not in before]
    check(len(made) == 1, "a hung Network List Manager: one package (got %s)" % made)
    with open(managers, errors="replace") as file:
        check("NetworkListManager" in file.read(), "the stand-in's manager was made")
    if sent and len(made) == 1:
        with zipfile.ZipFile(os.path.join(packages, made[0])) as package:
            names = package.namelist()
        check("health/NlmNetworks.txt" not in names, "no network is known: no NlmNetworks.txt")
        check("xmltree.xml" in names, "the package holds its report tree")
    not_known = [line for line in read_log(log_path)[log_before:]
                 if re.search(r"The Network List Manager did not answer within (\d+) s: no network is known", line)]
    check(len(not_known) == 1, "support.log says once that the Network List Manager did not answer within its bound "
                               "(got %s)" % not_known)


def read_log(path):
    """The lines of support.log (none when it is missing)."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as file:
        return file.read().decode("utf-8", "replace").splitlines()


def unsent_failure_run(service, tool, env, support_ini):
    """With sending off a package that could not be made says so, not that an upload failed."""
    set_ini_value(support_ini, "AutoSend", "0")
    code, out = run_tool(tool, dict(env, **service.environment()), "-silent", "-email", "user@example.com")
    check(code == 21, "without a script, not sending: exit code 21 (got %s)" % code)
    check(out == b"Support file could not be created", "without a script, not sending: the text (got %r)" % out)


def user_file_runs(service, tool, env, packages, support_ini):
    """Runs that share the user's files: four at once keep the user's "AutoSend=0" (each rewrites
    Support.ini for its own keys), and an address in any script is remembered as typed."""
    set_ini_value(support_ini, "AutoSend", "0")
    env = dict(env, **service.environment())
    before = zips_in(packages)
    results = runs_at_once(tool, {"together-%d@example.com" % run: env for run in range(4)}, run_seconds())
    for email, (code, text) in results.items():
        check(ended_with(code, text, b"Support file was created"), "%s: created, not sent (got %s %r)" % (email, code, text))
        check(tickets_of(service, email) == [], "%s: no ticket" % email)
    check(ini_value(support_ini, "AutoSend") == "0", "four runs at once: AutoSend=0 survives")
    check(len([name for name in zips_in(packages) if name not in before]) == 4, "four runs at once: four packages")
    staging = os.path.join(packages, "CaseloomTmp")
    check(not os.path.exists(staging), "four runs at once: no temporary folder left (it holds %s)"
          % (sorted(os.listdir(staging)) if os.path.isdir(staging) else None))

    email = "\u05d3\u05d5\u05d3@\u05d3\u05d5\u05d2\u05de\u05d4.\u05d9\u05e9\u05e8\u05d0\u05dc"
    code, out = run_tool(tool, env, "-silent", "-email", email)
    check(ended_with(code, out, b"Support file was created"), "a Hebrew address: a package (got %s %r)" % (code, out))
    check(ini_value(support_ini, "Email") == email, "a Hebrew address is remembered as typed (got %r)"
          % ini_value(support_ini, "Email"))


SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer"
# The Wine of a run as a user without root's override of file modes: a folder of mode 000 is then
# denied, and a read-only file cannot be written (root passes both).
WITHOUT_FILE_ACCESS_OVERRIDE = ("setpriv", "--bounding-set=-dac_override,-dac_read_search")


def restart_wineserver(env, launcher=()):
    desktop_keeper.restart_server(env, launcher)
    desktop_keeper.keep(env, launcher)


@contextlib.contextmanager
def without_file_access_override(env):
    """The prefix's Wine server, which opens the files, and the runs inside (run them with the
    tracer WITHOUT_FILE_ACCESS_OVERRIDE) without root's override of file modes."""
    restart_wineserver(env, WITHOUT_FILE_ACCESS_OVERRIDE)
    try:
        yield
    finally:
        restart_wineserver(env)


def shell_folder_value(env, key):
    query = run(["wine", "reg", "query", SHELL_FOLDERS + "\\" + key, "/v", "Local AppData"], env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace").stdout
    line = next((line for line in query.splitlines() if "Local AppData" in line), "")
    parts = line.split(None, 3)
    return (parts[2], parts[3]) if len(parts) == 4 else None


@contextlib.contextmanager
def local_appdata_redirected(env, folder):
    """Local AppData redirected to the folder (both "User Shell Folders" and "Shell Folders"), as
    a user or an administrator may do it; put back afterwards."""
    saved = {key: shell_folder_value(env, key) for key in ("User Shell Folders", "Shell Folders")}
    for key in saved:
        run(["wine", "reg", "add", SHELL_FOLDERS + "\\" + key, "/v", "Local AppData", "/t", "REG_SZ", "/d", folder,
             "/f"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield
    finally:
        for key, value in saved.items():
            if value is not None:
                run(["wine", "reg", "add", SHELL_FOLDERS + "\\" + key, "/v", "Local AppData", "/t", value[0], "/d",
                     value[1], "/f"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def long_folder(prefix, length, tag):
    """A folder of the prefix whose Windows path is `length` characters long, in parts the file
    system takes; its Windows path."""
    path = "C:\\" + tag
    while len(path) < length:
        left = length - len(path)
        path += "\\" + "l" * (left - 1 if left <= 201 else min(200, left - 3))
    os.makedirs(windows_to_unix(prefix, path), exist_ok=True)
    return path


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def read_bytes(path):
    return open(path, "rb").read() if os.path.isfile(path) else None


def check_made_and_sent(service, what, code, out, email, packages, before=()):
    """One new package in the folder, named whole and readable, that reached the service; its
    entries and the service's copy. Returns the package's entries."""
    check(ended_with(code, out, b"Support file was uploaded"), "%s: uploaded (got %s %r)" % (what, code, out))
    new = [name for name in zips_in(packages) if name not in before]
    check(len(new) == 1 and NAME.match(new[0]) is not None, "%s: one whole package name (got %s)" % (what, new))
    contents = zip_contents(os.path.join(packages, new[0])) if new else {}
    check(bool(contents), "%s: the package reads whole" % what)
    sent = tickets_of(service, email)
    stored = service.package("0aff%08x" % sent[-1]["number"]) if sent else None
    check(stored is not None and zip_contents(stored) == contents, "%s: the service holds the package" % what)
    return contents


def settings_written_astray(folder):
    """Files in the folder that hold a key of Support.ini: Wine's profile functions, given a path
    longer than they take, write to a garbage name in the current folder."""
    astray = []
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.path.getsize(path) < 65536:
            data = read_bytes(path)
            if b"LatestPackage" in data or "LatestPackage".encode("utf-16-le") in data:
                astray.append(name)
    return astray


def where_the_tool_writes_runs(service, tool, env, prefix, packages):
    """Where the tool writes and removes beside the user's files: Local AppData folders of 250, 223
    and 260 characters (one past what the shell returns), support.log a symbolic and a hard link
    to a file outside, a read-only support.log and a product folder the tool is denied (as a user
    without root's override of file modes), the package folder a link, and a file in its place.
    Every file of the user keeps its content, nothing of it is sent, and each run says what it
    could not do."""
    env = dict(env, **service.environment())
    data_log = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log")
    with without_file_access_override(env):
        # 250: the brand's folder after it crosses MAX_PATH, and a user's file lies where a name cut
        # there would lie. The product's log folder is denied to the tool.
        local = long_folder(prefix, 250, "L250")
        user_file = os.path.join(windows_to_unix(prefix, local), "VelmoraS")
        write_bytes(user_file, b"MARKER-the user's own file")
        long_packages = os.path.join(windows_to_unix(prefix, local), "VelmoraSupport")
        before = zips_in(long_packages)
        os.chmod(data_log, 0)
        try:
            with local_appdata_redirected(env, local):
                code, out = run_tool(tool, env, "-silent", "-email", "long-250@example.com",
                                     tracer=WITHOUT_FILE_ACCESS_OVERRIDE)
        finally:
            os.chmod(data_log, 0o755)
        check_made_and_sent(service, "Local AppData of 250", code, out, "long-250@example.com", long_packages, before)
        check(read_bytes(user_file) == b"MARKER-the user's own file", "the user's file at the cut name is unchanged")
        check(not settings_written_astray(os.getcwd()),
              "Support.ini, past MAX_PATH there, was not written to a file of another name in the current folder")
        denied = [line for line in read_log(os.path.join(long_packages, "support.log"))
                  if re.search(r'The folder "C:\\ProgramData\\Velmora Software\\Velmora\\log" is left out', line,
                               re.IGNORECASE)]
        check(len(denied) >= 1, "support.log names the product folder the tool is denied")

        # 223: a read-only support.log; its lines are lost, said once on standard error.
        local = long_folder(prefix, 223, "L223")
        long_packages = os.path.join(windows_to_unix(prefix, local), "VelmoraSupport")
        read_only_log = os.path.join(long_packages, "support.log")
        write_bytes(read_only_log, b"an earlier run's log\r\n")
        os.chmod(read_only_log, 0o444)
        before = zips_in(long_packages)
        with local_appdata_redirected(env, local):
            code, out, err = run_tool_told(tool, env, "-silent", "-email", "long-223@example.com",
                                           tracer=WITHOUT_FILE_ACCESS_OVERRIDE)
        check_made_and_sent(service, "Local AppData of 223", code, out, "long-223@example.com", long_packages, before)
        check(read_bytes(read_only_log) == b"an earlier run's log\r\n", "the read-only support.log is unchanged")
        check(err.count(b"support.log") == 1 and b"cannot be written" in err,
              "standard error says once that the read-only log is lost (got %r)" % err[:300])

    # 260, one past what the shell returns: packages go to the default folder, where support.log is
    # a symbolic link to a file outside; then a hard link there.
    log = os.path.join(packages, "support.log")
    kept_log = log + ".kept"
    os.rename(log, kept_log)
    try:
        for kind, email in (("symbolic", "linked-log@example.com"), ("hard", "hard-linked-log@example.com")):
            outside = os.path.join(prefix, "drive_c", "diary-%s.txt" % kind)
            write_bytes(outside, b"MARKER-diary of the user\r\n" * 1000)
            (os.symlink if kind == "symbolic" else os.link)(outside, log)
            before = zips_in(packages)
            redirect = local_appdata_redirected(env, long_folder(prefix, 260, "L260")) if kind == "symbolic" \
                else contextlib.nullcontext()
            with redirect:
                code, out, err = run_tool_told(tool, env, "-silent", "-email", email)
            what = "support.log a %s link" % kind
            contents = check_made_and_sent(service, what, code, out, email, packages, before)
            check(read_bytes(outside) == b"MARKER-diary of the user\r\n" * 1000, "%s: its target is unchanged" % what)
            check("Support.log" not in contents and nothing_of_the_user_in(contents),
                  "%s: the package holds no log and nothing of the target" % what)
            check(err.count(b"support.log") == 1 and b"is a link" in err,
                  "%s: standard error says so once (got %r)" % (what, err[:300]))
            os.unlink(log)
            os.unlink(outside)
    finally:
        os.rename(kept_log, log)

    linked_package_folder_run(tool, env, prefix, packages)
    file_in_package_folder_runs(service, tool, env, prefix)


def product_settings_runs(service, tool, env, prefix, packages):
    """The product's velmora5.ini in forms the system's profile functions cannot write back whole:
    UTF-16LE without its mark, and a null byte inside a line. The upload succeeds, the upload time
    is not written, the file keeps every byte, and support.log says why."""
    product_ini = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "velmora5.ini")
    original = read_bytes(product_ini)
    settings = "[Common]\r\nWriteFullDumps=0\r\nAccountEmail=owner@example.com\r\n[Scan]\r\nLevel=2\r\n"
    cases = (("without its mark", "product-utf16@example.com", settings.encode("utf-16-le")),
             ("a null byte in a line", "product-null@example.com",
              b"[Common]\r\nWriteFullDumps=0\r\nAccountEmail=own\0er@example.com\r\n[Scan]\r\nLevel=2\r\n"))
    log_path = os.path.join(packages, "support.log")
    try:
        for label, email, data in cases:
            what = "velmora5.ini " + label
            write_bytes(product_ini, data)
            log_start = len(read_log(log_path))
            before = zips_in(packages)
            code, out = run_tool(tool, dict(env, **service.environment()), "-silent", "-email", email)
            check_made_and_sent(service, what, code, out, email, packages, before)
            check(read_bytes(product_ini) == data, "%s: the file keeps every byte" % what)
            said = [line for line in read_log(log_path)[log_start:]
                    if "velmora5.ini\" is left as it is" in line and "BetaSupportLastUpload is not written" in line]
            check(len(said) == 1, "%s: support.log says why the upload time is not written (got %r)" % (what, said))
    finally:
        write_bytes(product_ini, original)


def file_in_package_folder_runs(service, tool, env, prefix):
    """A file where the package folder goes, in a Local AppData that holds another program's
    support.log, of 2 KB and of 4.5 MB (above the tool's limit for its own log): the run ends with
    267 and says on standard error that the package folder cannot be used; that log keeps every
    byte, nothing reaches the service, and no package or staging folder is made beside it. Without
    the file the package folder is made there, and the package, sent, holds the tool's own log,
    while the other program's stays as it is."""
    local = "C:\\LocalWithAFile"
    unix_local = windows_to_unix(prefix, local)
    in_place = os.path.join(unix_local, "VelmoraSupport")
    theirs = os.path.join(unix_local, "support.log")
    with local_appdata_redirected(env, local):
        for size in (2048, 4500000):
            what = "a file in the package folder's place beside another program's support.log of %d bytes" % size
            email = "file-in-place-%d@example.com" % size
            data = b"MARKER-another program's log\r\n" * (size // 30)
            write_bytes(theirs, data)
            write_bytes(in_place, b"MARKER-the user's file")
            code, out, err = run_tool_told(tool, env, "-silent", "-email", email)
            check(code == 267, "%s: exit code 267 (got %s)" % (what, code))
            check(out == b"Support file could not be created", "%s: the text (got %r)" % (what, out))
            check(err.count(b"cannot be used") == 1 and b"The package folder" in err,
                  "%s: standard error says once that the package folder cannot be used (got %r)" % (what, err[:300]))
            check(read_bytes(theirs) == data, "%s: its bytes are unchanged" % what)
            check(read_bytes(in_place) == b"MARKER-the user's file", "%s: the file in the folder's place is unchanged"
                  % what)
            check(not tickets_of(service, email), "%s: nothing reaches the service" % what)
            made = [name for name in os.listdir(unix_local) if name.endswith(".zip") or name == "CaseloomTmp"]
            check(not made, "%s: no package or staging folder beside it (got %s)" % (what, made))

        os.unlink(in_place)
        email = "file-in-place-gone@example.com"
        code, out = run_tool(tool, env, "-silent", "-email", email)
        contents = check_made_and_sent(service, "the package folder made beside another program's support.log", code,
                                       out, email, in_place)
        log = contents.get("Support.log", b"")
        check(b"InitSupport" in log and nothing_of_the_user_in(contents),
              "the package holds the tool's own log and nothing of the other program's")
        check(read_bytes(theirs) == data, "the other program's support.log is unchanged beside the package folder")
    shutil.rmtree(unix_local)


def linked_package_folder_run(tool, env, prefix, packages):
    """The package folder a link to someone else's folder, with a large support.log and a staging
    folder: Wine cannot remove a Unix link as a link, so the run makes nothing (267), writes,
    cleans up and deletes nothing there, and says so."""
    victim = os.path.join(prefix, "drive_c", "victim-packages")
    files = {os.path.join(victim, "support.log"): b"MARKER-their log " * 330000,
             os.path.join(victim, "CaseloomTmp", "run-1-1", "theirs.txt"): b"MARKER-theirs"}
    for path, data in files.items():
        write_bytes(path, data)
    own = packages + ".own"
    os.rename(packages, own)
    os.symlink(victim, packages)
    try:
        code, out, err = run_tool_told(tool, env, "-silent", "-email", "linked-folder@example.com")
    finally:
        os.unlink(packages)
        os.rename(own, packages)
    check(code == 267, "a linked package folder: exit code 267 (got %s)" % code)
    check(out == b"Support file could not be created", "a linked package folder: the text (got %r)" % out)
    check(b"is a link" in err and err.count(b"package folder") == 1,
          "a linked package folder: standard error says so once (got %r)" % err[:300])
    for path, data in files.items():
        check(read_bytes(path) == data, "a linked package folder's target keeps %s" % path)
    check(sorted(os.listdir(victim)) == ["CaseloomTmp", "support.log"], "nothing is added to the linked folder")
    shutil.rmtree(victim)


def main_road(service, caseloom_exe, without_script_exe, env, prefix, work, packages, support_ini):
    """The main road, with links to a folder and to files in the staging root; an unusable address
    and a tool without its script after it. The seconds the main road's run took."""
    staging_link, victim_files = plant_staging_link(prefix, packages)
    file_links, file_link_targets = plant_file_links(prefix, packages)
    product_links = plant_product_file_links(prefix)
    leaving_markers = plant_leaving_markers(prefix, packages)
    log_before = len(read_log(os.path.join(packages, "support.log")))
    product_ini = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "velmora5.ini")
    with open(product_ini, "rb") as file:
        product_settings = file.read()
    started = datetime.datetime.now(datetime.timezone.utc).replace(second=0, microsecond=0)
    # Nothing in the tool synchronises the network clock: no datagram goes to an NTP port.
    phase("the main road")
    trace = os.path.join(work, "main-road.strace")
    main_road_started = time.monotonic()
    code, out = run_tool(caseloom_exe, env, "-silent", "-email", "user@example.com", "-description", "slow start",
                         tracer=("strace", "-f", "--seccomp-bpf", "-e", "trace=sendto,sendmsg,sendmmsg,connect",
                                 "-o", trace))
    main_road_seconds = time.monotonic() - main_road_started
    check(os.path.getsize(trace) > 0, "the silent run was traced")
    ntp_sends = sends_to_port(trace, 123)
    check(not ntp_sends, "the silent run sends nothing to port 123 (got %s)" % ntp_sends[:3])
    check(ended_with(code, out, b"Support file was uploaded"), "exit code 0 (got %s)" % code)
    check(out == b"Support file was uploaded", "standard output is the result text (got %r)" % out)
    zips = sorted(name for name in os.listdir(packages) if name.endswith(".zip")) if os.path.isdir(packages) else []
    check(len(zips) == 1, "one package (got %s)" % zips)
    check_file_links_left_alone(file_links, file_link_targets, packages,
                                os.path.join(packages, zips[0]) if zips else "", log_before)
    check_leaving_markers_harmless(*leaving_markers)
    check_staging_link_left_alone(staging_link, victim_files, packages)
    if zips:
        zip_path = os.path.join(packages, zips[0])
        check_package(prefix, zip_path, started)
        check_product_file_links_left_out(product_links, service, "user@example.com", zip_path, packages,
                                          log_before)
        latest = ini_value(support_ini, "LatestPackage")
        check(latest is not None and windows_to_unix(prefix, latest) == zip_path, "LatestPackage names the package (%r)" % latest)
        sent = tickets_of(service, "user@example.com")
        check(len(sent) == 1, "one ticket reached the service (got %d)" % len(sent))
        if sent:
            check_ticket(service, sent[0], zip_path, "user@example.com")
        check_analytics(service, [("GeneratingPackage", "Start"), ("UploadingPackage", "Start"),
                                  ("UploadingPackage", "End (success)"), ("GeneratingPackage", "End (success)")])
        uploaded = ini_value(product_ini, "BetaSupportLastUpload")
        check(uploaded is not None, "the upload time is recorded")
        if uploaded is not None:
            # A FILETIME count (100-ns steps since 1601) of the upload's moment.
            seconds = int(uploaded) / 10000000 - 11644473600 if uploaded.isdigit() else 0
            check(abs(seconds - time.time()) < 3600, "the upload time is the time of the run: %r" % uploaded)
        # The settings module the tool carries is never created: the product's settings file
        # changes only by the upload time.
        with open(product_ini, "rb") as file:
            check(without_upload_time(file.read()) == without_upload_time(product_settings),
                  "velmora5.ini changes only in [Support] BetaSupportLastUpload")
    check(ini_value(support_ini, "Email") == "user@example.com", "the address is remembered")
    with open(os.path.join(packages, "support.log"), "rb") as file:
        check(b"Cleaning" in file.read(), "support.log has the clean-up line")

    # Nobody is there to answer a message box: an unusable address ends the run at once.
    code, out = run_tool(caseloom_exe, env, "-silent", "-email", "user@example")
    check(code == 87, "invalid address: exit code 87 (got %s)" % code)
    check(out == b"Please enter a valid email address.", "invalid address: the warning text (got %r)" % out)
    after = sorted(name for name in os.listdir(packages) if name.endswith(".zip"))
    check(after == zips, "invalid address: no new package")

    # A tool whose script cannot load makes no package and does not change LatestPackage.
    latest_before = ini_value(support_ini, "LatestPackage")
    code, out = run_tool(without_script_exe, env, "-silent", "-email", "user@example.com")
    check(code == 21, "without a script: exit code 21 (got %s)" % code)
    check(out == b"Support file could not be created", "without a script: the failure text (got %r)" % out)
    check(sorted(name for name in os.listdir(packages) if name.endswith(".zip")) == zips, "without a script: no package")
    check(ini_value(support_ini, "LatestPackage") == latest_before, "without a script: LatestPackage unchanged")
    return main_road_seconds


def main():
    caseloom_exe, without_script_exe, fake_msinfo32, ca_tool, crashing_library, wmi_standin, nlm_standin = sys.argv[1:8]
    with demo_product_prefix(fake_msinfo32, "caseloom-e2e-") as (work, prefix, env), contextlib.ExitStack() as stack:
        local = local_appdata(prefix)
        packages = os.path.join(local, "VelmoraSupport")
        support_ini = os.path.join(local, "Support.ini")

        service = stack.enter_context(stand_in.running(os.path.join(work, "service"), slow_seconds=45))
        env = dict(env, **service.environment())
        import_test_ca(ca_tool, service, env)

        part = os.environ.get("CASELOOM_E2E_PART", "")
        if part in ("", "collection"):
            main_road_seconds = main_road(service, caseloom_exe, without_script_exe, env, prefix, work, packages,
                                          support_ini)
            phase("the Security Center")
            security_center_runs(service, caseloom_exe, env, prefix, packages, wmi_standin, main_road_seconds)
            phase("the Network List Manager")
            hung_network_list_run(service, caseloom_exe, env, prefix, packages, nlm_standin, main_road_seconds)
            phase("links, a close and a crash")
            linked_log_folder_run(service, caseloom_exe, env, prefix, packages)
            linked_staging_root_run(caseloom_exe, env, prefix, packages)
            closed_while_collecting(caseloom_exe, env, prefix, packages)
            crash_run(caseloom_exe, env, packages, crashing_library)
            phase("the product's settings")
            product_settings_runs(service, caseloom_exe, env, prefix, packages)
            phase("where the tool writes")
            where_the_tool_writes_runs(service, caseloom_exe, env, prefix, packages)
        if part in ("", "submission"):
            phase("hostile services")
            hostile_answer_runs(service, caseloom_exe, env, prefix, packages)
            phase("the service's failures and the sending switch")
            submission_runs(service, caseloom_exe, env, packages, support_ini)
            phase("the user's files")
            user_file_runs(service, caseloom_exe, env, packages, support_ini)
            unsent_failure_run(service, without_script_exe, env, support_ini)
        phase("the end")
    passed = "failed" if failures else "passed"
    print("silent end to end: %s" % passed)
    return 1 if failures else 0


if __name__ == "__main__":
    run_in_sandbox(main)
