#!/usr/bin/env python3
"""The first page end to end: runs the tool with its window under Xvfb in a fresh Wine prefix,
reads the window's controls with window_driver.exe (WM_GETTEXT and the language list from
another process) and its painting from screenshots (`import -window root`): the window's width
per language, the header and the white band, the panels' fills after the checks, the language
list in its order, German changing the button texts, and the status panel failing with its link
when the product is missing; with the demo product and the stand-in service "Velmora
Antivirus" (tools/stub_service) stopped, both panels pass and the service runs for real; an
out-of-date version fails the status panel with its sentence; a slow version list keeps the panel
running, its spinner turning; a version list that never answers keeps Next disabled, and Enter
then presses nothing. The analytics events of the checks reach the stand-in support
service in order. The Options dialog opens from the German template under a German locale, and
reworded in the tool built for the second brand. The pages after the first walk as
page_walk.py says. Screenshots are kept in BUILD/first_page_screens. Text pixels are never
compared: Wine lacks the tool's fonts.

Usage: first_page_e2e.py CASELOOM_EXE WINDOW_DRIVER_EXE FAKE_MSINFO32_EXE STUB_SERVICE_EXE SECOND_BRAND_EXE
Runs inside scripts/sandbox (entered when needed)."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
BUILD = os.environ["CASELOOM_BUILD_DIR"]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import silent_e2e  # noqa: E402  (the template prefix and the run helpers)
import setup_bounds  # noqa: E402  (silent_e2e put scripts/ on the path)
import stand_in  # noqa: E402  (silent_e2e put tools/support_service on the path)
import page_walk  # noqa: E402  (the pages after the first)
from own_display import own_display  # noqa: E402

SCREENS = os.path.join(BUILD, "first_page_screens")
LANGUAGES = [("Czech", 1029), ("English", 1033), ("Spanish", 3082), ("French", 1036), ("Portuguese", 1046),
             ("Russian", 1049), ("German", 1031), ("Italian", 1040), ("Polish", 1045)]
HEADER = (49, 49, 49)
WHITE = (255, 255, 255)
PASSED_FILL = (218, 248, 223)
FAILED_FILL = (249, 218, 218)
failures = []
# A comma-separated list of walk names runs only those (the first page's own steps and the
# pages after it alike), so one walk can be repeated on its own while it is being worked on; a
# name with "-" in front runs every walk but those so named (the suite runs the walks in two
# tests side by side).
WALKS = [name for name in os.environ.get("CASELOOM_WALKS", "").split(",") if name]
ONLY = {name for name in WALKS if not name.startswith("-")}
LEFT_OUT = {name[1:] for name in WALKS if name.startswith("-")}


STARTED = time.monotonic()
# Beyond the driver's own bounds (window_driver.cpp): twice the wait for a window's start and its
# checks, which the tool ends within 180 s, and a hang detector.
DRIVER_SECONDS = 2 * 180 + setup_bounds.hang_bound(120)
# Every ticket's answer may take an hour, the longest the tool allows: a request's own end then
# lies beyond every wait of the walks, so a page that comes while the service holds the answer
# came before it (the service's held answer grows a byte a second, so no wait for a single byte
# ends it first).
ANSWER_SECONDS = 3600


def selected(walk):
    """Whether the walk (a function) is to run in this run; one that is says when it begins, so
    that the log shows what each walk takes."""
    if walk.__name__ not in LEFT_OUT and (not ONLY or walk.__name__ in ONLY):
        print("%.0f s: %s" % (time.monotonic() - STARTED, walk.__name__), flush=True)
        return True
    print("skipped: %s" % walk.__name__)
    return False


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


class Window:
    """The tool running with its window, and the driver that reads it."""

    def __init__(self, caseloom, driver, env, *args):
        self.driver = driver
        self.env = env
        self.process = subprocess.Popen(["wine", caseloom, *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def drive(self, *args):
        result = subprocess.run([silent_e2e.WINE_RUN, self.driver, *args],
                                env=dict(self.env, CASELOOM_WINE_TIMEOUT=str(DRIVER_SECONDS)),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if result.returncode != 0:
            print("window_driver %s: %s" % (" ".join(args), result.stderr.strip()[-500:]))
            if self.process.poll() is not None:
                print("the tool's process has ended (%s)" % self.process.returncode)
        return result

    def dump(self):
        lines = records(self.drive("dump").stdout)
        return {
            "window": next((r["window"] for r in lines if "window" in r), None),
            "minimised": next((r["minimised"] for r in lines if "minimised" in r), None),
            "controls": [r for r in lines if "class" in r],
            "languages": [(r["language"], r["id"]) for r in lines if "language" in r],
            "selected": next((r["selected"] for r in lines if "selected" in r), None),
            "details": [r["details"] for r in lines if "details" in r],
        }

    def close(self):
        if self.process.poll() is not None:
            return
        self.drive("close")
        try:
            self.process.wait(timeout=setup_bounds.hang_bound(20))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def records(out):
    """The driver's JSON lines."""
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def in_language(env, lang):
    """Wine takes the user's language from the locale variables; LC_ALL outranks LANG."""
    return dict(env, LANG=lang, LC_ALL=lang)


def screenshot(name):
    os.makedirs(SCREENS, exist_ok=True)
    path = os.path.join(SCREENS, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True, timeout=setup_bounds.hang_bound(10))
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(part) for part in match.groups())


def square_pixels(path, x, y, size=36):
    """The RGB bytes of a square of a screenshot."""
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (size, size, x, y), "rgb:-"],
                          capture_output=True, check=True).stdout


def visible_buttons(view):
    return [c["text"] for c in view["controls"] if c["class"] == "Button" and c["visible"]]


def first_page_wrong(name, path, left, top, width, status_fill, compatibility_fill):
    """What is wrong with the first page in the picture at PATH, the window's top left corner at
    (LEFT, TOP): its header, its white band and the panels' fills."""
    expected = [((left + 250, top + 45), HEADER, "the header is RGB(49,49,49)")]
    expected += [((left + width - 15, top + y), WHITE, "the band is white at y %d" % y) for y in (51, 95, 139)]
    # Inside each panel, off its icon, title and marks: the fill.
    expected += [((left + 12, top + 187), status_fill, "the status panel is %s" % (status_fill,)),
                 ((left + 12, top + 237), compatibility_fill, "the compatibility panel is %s" % (compatibility_fill,))]
    wrong = []
    for at, colour, text in expected:
        got = pixel(path, *at)
        if got != colour:
            wrong.append("%s: %s (got %s)" % (name, text, got))
    below_band = pixel(path, left + width - 15, top + 145)
    if below_band == WHITE:
        wrong.append("%s: the band ends at y 140 (got %s below it)" % (name, below_band))
    return wrong


def check_page(name, window, shot, status_fill, compatibility_fill):
    """The first page's look in a screenshot named SHOT. Under emulation the painting can lag
    behind the window's state, so the page is looked at again (its place and a new screenshot)
    for a few seconds before what is wrong counts."""
    wrong = []

    def look():
        left, top, width, _ = window.dump()["window"]
        wrong[:] = first_page_wrong(name, screenshot(shot), left, top, width, status_fill, compatibility_fill)
        return not wrong

    page_walk.wait_for(look, 10)
    for text in wrong:
        check(False, text)


def fresh_prefix(work, name):
    """A copy of the template prefix whose files are hard links (a prefix is over a gigabyte);
    the registry files, which Wine rewrites in place, are real copies."""
    prefix = os.path.join(work, name)
    template = silent_e2e.template_prefix()
    subprocess.run(["cp", "-al", template, prefix], check=True)
    for name in os.listdir(template):
        if name.endswith(".reg"):
            os.unlink(os.path.join(prefix, name))
            shutil.copy2(os.path.join(template, name), os.path.join(prefix, name))
    env = silent_e2e.wine_env(prefix)
    subprocess.run(["wineserver", "-p"], env=env, timeout=silent_e2e.SETUP_SECONDS)
    # The copied prefix brings up its own system processes on first use; the tool and the driver
    # starting together into that could wait on each other.
    subprocess.run(["wine", "sc", "query"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=silent_e2e.SETUP_SECONDS)
    return prefix, env


def without_product(caseloom, driver, work, env):
    """The product is missing: its panel fails and shows its link; Wine has no Security Center,
    so the compatibility panel passes. The language list and German texts."""
    window = Window(caseloom, driver, in_language(env, "en_US.UTF-8"))
    try:
        check(window.drive("wait-checks").returncode == 0, "without product: the checks end")
        view = window.dump()
        check(view["window"] is not None and view["window"][2:] == [460, 350],
              "without product: 460 by 350 (got %s)" % view["window"])
        check(view["languages"] == LANGUAGES, "the nine languages in order (got %s)" % view["languages"])
        check(view["selected"] == 1, "English is selected (got %s)" % view["selected"])
        links = [c for c in view["controls"] if c["class"] == "Static" and c["text"] == "Learn more" and c["visible"]]
        check(len(links) == 1, "without product: one 'Learn more' link is shown (got %d)" % len(links))
        check(any("Velmora antivirus software not found" in text for text in view["details"]),
              "without product: the status details say so")
        check("Next" in visible_buttons(view), "after the checks Next is shown (got %s)" % visible_buttons(view))
        check_page("without product", window, "without_product", FAILED_FILL, PASSED_FILL)

        window.drive("select", "6")
        german = window.dump()
        check("Weiter" in visible_buttons(german), "German: Next reads Weiter (got %s)" % visible_buttons(german))
        check(german["selected"] == 6, "German is selected")
        screenshot("german")
    finally:
        window.close()


def width_by_language(caseloom, driver, env):
    for lang, width in (("es_ES.UTF-8", 480), ("pt_BR.UTF-8", 495), ("de_DE.UTF-8", 460)):
        window = Window(caseloom, driver, in_language(env, lang))
        try:
            check(window.drive("wait-checks").returncode == 0, "%s: the checks end" % lang)
            view = window.dump()
            check(view["window"] is not None and view["window"][2] == width,
                  "%s: the window is %d wide (got %s)" % (lang, width, view["window"]))
            if lang.startswith("de"):
                german_options(window)
        finally:
            window.close()


def german_options(window):
    """The Options dialog comes from the German template."""
    window.drive("key", "13")
    window.drive("wait-page", "1")
    window.drive("click", "Optionen...")
    shown = records(window.drive("dialog", "cancel").stdout)
    check(shown and shown[0]["caption"] == "Velmora Caseloom-Einstellungen"
          and shown[0]["checks"][4][0] == "&Automatisch an VELMORA senden",
          "German: the German Options dialog (got %s)" % shown)


def second_brand_options(second_brand, driver, env):
    """The tool built for the second brand rewords the Options dialog's title and sending box."""
    window = Window(second_brand, driver, in_language(env, "en_US.UTF-8"))
    try:
        check(window.drive("wait-checks").returncode == 0, "second brand: the checks end")
        window.drive("key", "13")
        window.drive("wait-page", "1")
        window.drive("click", "Options...")
        shown = records(window.drive("dialog", "cancel").stdout)
        check(shown and shown[0]["caption"] == "OSTREL Brackwen Settings"
              and shown[0]["checks"][4][0] == "&Automatically send to OSTREL",
              "second brand: the reworded Options dialog (got %s)" % shown)
    finally:
        window.close()


SETUP_INI = ("[Common]\r\nEdition=1\r\nProductId=velmora-av\r\nGUID=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\r\n"
             "[parts.program.current]\r\nname=program\r\nversion=%d\r\ntime=1700000000\r\n"
             "[parts.program.groups]\r\ncore=1\r\n"
             % ((23 << 24) | (10 << 16) | 6086))
SERVICE = "Velmora Antivirus"


def install_product(prefix, env, fake_msinfo32, stub_service):
    """The demo product with its installer state (23.10.6086, a consumer edition) and its
    anti-virus service, stopped."""
    # install-demo-product bounds its one Wine step.
    subprocess.run([os.path.join(SOURCE, "tools", "demo_product", "install-demo-product"), fake_msinfo32], env=env,
                   check=True)
    setup = os.path.join(prefix, "drive_c", "Program Files (x86)", "Velmora Software", "Velmora", "setup")
    os.makedirs(setup, exist_ok=True)
    with open(os.path.join(setup, "setup.ini"), "w", newline="") as file:
        file.write(SETUP_INI)
    shutil.copy(stub_service, os.path.join(prefix, "drive_c", "stub_service.exe"))
    created = subprocess.run([silent_e2e.WINE_RUN, "sc", "create", SERVICE, "binpath=", "C:\\stub_service.exe",
                              "start=", "demand"], env=env, capture_output=True, text=True,
                             timeout=silent_e2e.SETUP_SECONDS)
    check(created.returncode == 0, "the stand-in service is registered: %s" % created.stdout[-300:])


def service_state(env):
    out = subprocess.run(["wine", "sc", "query", SERVICE], env=env, capture_output=True, text=True,
                         timeout=silent_e2e.SETUP_SECONDS).stdout
    return "RUNNING" if "RUNNING" in out else "STOPPED" if "STOPPED" in out else out.strip()[-200:]


def step1_events(service, since):
    queries = [urllib.parse.parse_qs(urllib.parse.urlsplit(e["path"]).query) for e in service.log("analytics.log")[since:]]
    return [(q.get("ea", [""])[0], q.get("el", [""])[0]) for q in queries if q.get("ec") == ["Step1"]]


def with_product(caseloom, driver, env, service):
    """Stopped service, current version: both panels pass and the service was started for real."""
    check(service_state(env) == "STOPPED", "the stand-in service starts stopped (got %s)" % service_state(env))
    window = Window(caseloom, driver, in_language(env, "en_US.UTF-8"))
    try:
        check(window.drive("wait-checks").returncode == 0, "with product: the checks end")
        view = window.dump()
        check_page("with product", window, "with_product", PASSED_FILL, PASSED_FILL)
        links = [c for c in view["controls"] if c["text"] == "Learn more" and c["visible"]]
        check(not links, "with product: no link is shown")
    finally:
        window.close()
    check(service_state(env) == "RUNNING", "the pre-check started the service (got %s)" % service_state(env))
    check(step1_events(service, 0) == [("IsVelmoraInstalled", "True"), ("DetectVersion", "Newest version is installed"),
                                       ("IsServiceRunning", "False"), ("IsServiceRunning", "Try to start service - success"),
                                       ("CheckAnotherAV", "No another AV")],
          "with product: the checks' events in order (got %s)" % step1_events(service, 0))


def out_of_date(caseloom, driver, env, service):
    """A newer version in the list: the status panel fails with the out-of-date sentence."""
    since = len(service.log("analytics.log"))
    window = Window(caseloom, driver, dict(in_language(env, "en_US.UTF-8"),
                                           CASELOOM_VERSION_URL="http://127.0.0.1:%d/version/newer.xml" % service.http_port))
    try:
        check(window.drive("wait-checks").returncode == 0, "out of date: the checks end")
        view = window.dump()
        check(any("Velmora version (23.10.6086) is out of date. Upgrade to the (23.11.1) new version" in text
                  for text in view["details"]), "out of date: text 209 in the details (got %s)" % view["details"])
        check_page("out of date", window, "out_of_date", FAILED_FILL, PASSED_FILL)
    finally:
        window.close()
    events = step1_events(service, since)
    check(("DetectVersion", "Old version is installed (23.10.6086)") in events and ("IsServiceRunning", "True") in events,
          "out of date: its events (got %s)" % events)


def spinner_turns(caseloom, driver, env, service):
    """A version list whose answer trickles holds the status panel running: its spinner turns. Each
    byte renews the tool's 5 s wait for the next, so the panel runs until the request's 60 s limit,
    however long the window takes to show on a loaded machine (an answer that merely came late
    timed out after 5 s, before a slow machine's first look)."""
    window = Window(caseloom, driver, dict(in_language(env, "en_US.UTF-8"),
                                           CASELOOM_VERSION_URL="http://127.0.0.1:%d/hostile/tricklehead"
                                           % service.http_port))
    try:
        view = window.dump()
        left, top = view["window"][0], view["window"][1]

        def spinner(path):
            return square_pixels(path, left + 327, top + 153)

        # The status panel runs until the slow answer comes: its spinner is drawn once it runs.
        first = screenshot("spinner_1")
        for _ in range(50):
            if len(set(spinner(first))) > 1:
                break
            first = screenshot("spinner_1")
        time.sleep(0.1)
        second = screenshot("spinner_2")
        crops = [spinner(path) for path in (first, second)]
        check(len(crops[0]) == 36 * 36 * 3 and crops[0] != crops[1], "the running panel's spinner turns")
        check(pixel(first, left + 12, top + 187) == (225, 225, 225), "a running panel is grey")
    finally:
        window.close()


def never_connecting_listener():
    """A listener whose one place in the queue is taken (listen(0) queues one connection), so the
    kernel drops every later connection's first packet: a client waits in its connect, which the
    tool's answer time-out (5 s, far less than a loaded machine's pause between two steps of the
    test) does not bound, until the listener closes and its next attempt is refused. The listener
    and the connection that takes the place, both to be closed."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    return listener, socket.create_connection(listener.getsockname())


def enter_while_checking(caseloom, driver, env, service):
    """A version list that never answers (a listener that accepts no connection) holds the checks
    running, Next shown but disabled: Enter then presses nothing and the first page stays. The
    listener closes only after the key was posted, so the checks' end is queued behind the key.
    Once the checks are over Enter goes on to the form."""
    listener, queued = never_connecting_listener()
    window = Window(caseloom, driver, dict(in_language(env, "en_US.UTF-8"),
                                           CASELOOM_VERSION_URL="http://127.0.0.1:%d/version.xml" % listener.getsockname()[1]))

    def next_buttons():
        return [c for c in window.dump()["controls"] if c["class"] == "Button" and c["text"] == "Next" and c["visible"]]

    try:
        check(page_walk.wait_for(lambda: [c["enabled"] for c in next_buttons()] == [False], 60),
              "the checks run: Next is shown and disabled (got %s)" % next_buttons())
        window.drive("key", "13")
        screenshot("enter_while_checking")
        listener.close()
        check(window.drive("wait-checks").returncode == 0, "Enter while checking: the checks end")
        state = next(iter(records(window.drive("state").stdout)), {})
        check(state.get("page") == 0, "Enter on the disabled Next keeps the first page (got %s)" % state)
        window.drive("key", "13")
        check(window.drive("wait-page", "1").returncode == 0, "after the checks Enter clicks Next")
    finally:
        queued.close()
        listener.close()
        window.close()


def main():
    caseloom, driver, fake_msinfo32, stub_service, second_brand = sys.argv[1:6]
    work = tempfile.mkdtemp(prefix="caseloom-page0-")
    env = None
    try:
        prefix, env = fresh_prefix(work, "prefix")
        # Nothing leaves loopback: the analytics events and the version list go to a closed port.
        env = dict(env, CASELOOM_ANALYTICS_URL="http://127.0.0.1:9/collect",
                   CASELOOM_VERSION_URL="http://127.0.0.1:9/version.xml")
        if selected(without_product):
            without_product(caseloom, driver, work, env)
        if selected(width_by_language):
            width_by_language(caseloom, driver, env)
        if selected(second_brand_options):
            second_brand_options(second_brand, driver, env)

        with stand_in.running(os.path.join(work, "service"), slow_seconds=20) as service:
            env = dict(env, **service.environment())
            env["CASELOOM_LOOPBACK_ANSWER_SECONDS"] = str(ANSWER_SECONDS)
            install_product(prefix, env, fake_msinfo32, stub_service)
            for walk in (with_product, out_of_date, spinner_turns, enter_while_checking):
                if selected(walk):
                    walk(caseloom, driver, env, service)
            page_walk.run(sys.modules[__name__], caseloom, driver, env, prefix, service)
            # The service this test started does not outlive it.
            subprocess.run(["wine", "sc", "stop", SERVICE], env=env, capture_output=True,
                           timeout=silent_e2e.SETUP_SECONDS)
    finally:
        if env is not None:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=silent_e2e.SETUP_SECONDS)
        shutil.rmtree(work, ignore_errors=True)
    print("first page end to end: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


def main_on_own_display():
    with own_display():
        return main()


if __name__ == "__main__":
    silent_e2e.run_in_sandbox(main_on_own_display)
