"""The first page's layout once the checks have run, with the demo product installed (page_walk.py
runs these walks):

- a panel's details box, shown under the real pointer, lies inside the monitor's work area (the
  sandbox's screen is 1024 by 768 and the window opens a third of the way in, so the box at the
  panel's corner would run off the right edge) and leaves both caption marks uncovered, with
  passing checks and with failing ones, whose longer details make the box reach the caption;
  a click on the minimise mark then minimises the window;
- choosing another language keeps the checks' results: both panels keep their colours and their
  details, now written in the chosen language, and Next stays usable;
- on small screens (800 by 600 and 640 by 480: an Xvfb of that size, the prefix's Wine server
  started again on it) the window lies inside the work area on the first page and on the form,
  the tallest page, its buttons and close mark included.

Screenshots: details_on_screen_passing_checks, details_on_screen_failing_checks,
language_results_english, language_results_german, small_screen_800x600, small_screen_640x480."""
import subprocess

import page_walk
from own_display import own_display
import setup_bounds  # scripts/, which own_display puts on the path

SMALL_SCREENS = ["800x600", "640x480"]

GERMAN_ITEM = "6"
# Texts 203 and 205 of the English and German tables, as the details box shows them.
ENGLISH_LINES = ["Detecting if Velmora is installed.", "SUCCESS"]
GERMAN_LINES = ["Es wird gepr\u00fcft, ob Velmora installiert ist.", "ERFOLGREICH"]


def shown_details(t, window):
    """The details boxes shown now, each with its screen rectangle, and the monitor's work area."""
    lines = t.records(window.drive("dump").stdout)
    work = next((r["work"] for r in lines if "work" in r), None)
    return [r for r in lines if "details" in r and r["visible"]], work


def overlaps(a, b):
    """Whether two rectangles given as left, top, width, height share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def details_on_screen(walk):
    """With passing checks, and with failing ones, whose details are longer (the version list
    names a newer version): the box lies inside the work area and off both caption marks, and the
    pointer come from the panel to the minimise mark minimises the window with a click."""
    t = walk.t
    for name, version_list in (("passing checks", None), ("failing checks", "/version/newer.xml")):
        env = walk.env if version_list is None else dict(
            walk.env, CASELOOM_VERSION_URL="http://127.0.0.1:%d%s" % (walk.service.http_port, version_list))
        window = t.Window(walk.caseloom, walk.driver, env)
        try:
            t.check(window.drive("wait-checks").returncode == 0, "%s: the checks end" % name)
            details_clear_of_marks(t, window, name)
        finally:
            window.close()


def details_clear_of_marks(t, window, name):
    left, top, width, _ = window.dump()["window"]
    found = []
    # Over the status panel, away from its link and marks: the panel shows its details.
    page_walk.xdotool("mousemove", left + 60, top + 170)
    t.check(page_walk.wait_for(lambda: bool(found.append(shown_details(t, window)) or found[-1][0])),
            "%s: the pointer over the panel shows its details" % name)
    boxes, work = found[-1]
    t.screenshot("details_on_screen_" + name.replace(" ", "_"))
    for box in boxes:
        x, y, w, h = box["rect"]
        t.check(work is not None and work[0] <= x and work[1] <= y and x + w <= work[2] and y + h <= work[3],
                "%s: the box %s lies inside the work area %s" % (name, box["rect"], work))
        # Each mark's letter, painted from the window's top edge, and its hot rectangle below.
        for mark, x_from_right in (("minimise", 46), ("close", 24)):
            area = [left + width - x_from_right, top, 15, 26]
            t.check(not overlaps(box["rect"], area),
                    "%s: the box %s leaves the %s mark %s uncovered" % (name, box["rect"], mark, area))
    # Straight from the panel to the minimise mark: a box over it would take the click.
    page_walk.xdotool("mousemove", left + width - 38, top + 15)
    page_walk.xdotool("click", "1")
    t.check(page_walk.wait_for(lambda: window.dump()["minimised"]),
            "%s: a click on the minimise mark minimises the window" % name)
    window.drive("restore")
    page_walk.wait_for(lambda: not window.dump()["minimised"])
    page_walk.xdotool("mousemove", left + width + 60, max(top - 60, 0))


def language_keeps_results(walk):
    t = walk.t
    window = walk.open()
    try:
        english = window.dump()
        t.check_page("results in English", window, "language_results_english", t.PASSED_FILL, t.PASSED_FILL)
        t.check(all(any(line in text for text in english["details"]) for line in ENGLISH_LINES),
                "results in English: the details hold the checks' lines (got %s)" % english["details"])

        window.drive("select", GERMAN_ITEM)
        german = window.dump()
        t.check_page("results in German", window, "language_results_german", t.PASSED_FILL, t.PASSED_FILL)
        t.check(all(any(line in text for text in german["details"]) for line in GERMAN_LINES),
                "results in German: the details hold the checks' lines in German (got %s)" % german["details"])
        t.check(not any(line in text for text in german["details"] for line in ENGLISH_LINES),
                "results in German: no English line is left (got %s)" % german["details"])
        buttons = [c for c in german["controls"] if c["class"] == "Button" and c["visible"]]
        t.check([(c["text"], c["enabled"]) for c in buttons] == [("Weiter", True)],
                "results in German: Next is shown and usable (got %s)" % buttons)
    finally:
        window.close()


def restart_wine_server(env):
    """The prefix's Wine server and its system processes (the desktop among them, which takes its
    screen from the display it starts on) again, on the display of ENV."""
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=setup_bounds.SETUP_STEP_SECONDS)
    subprocess.run(["wineserver", "-p"], env=env, timeout=setup_bounds.SETUP_STEP_SECONDS)
    subprocess.run(["wine", "sc", "query"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=setup_bounds.SETUP_STEP_SECONDS)


def small_screens(walk):
    t = walk.t
    try:
        for screen in SMALL_SCREENS:
            with own_display(screen + "x24") as display:
                env = dict(walk.env, DISPLAY=display)
                restart_wine_server(env)
                window = t.Window(walk.caseloom, walk.driver, env)
                try:
                    t.check(window.drive("wait-checks").returncode == 0, "%s: the checks end" % screen)
                    inside_work_area(t, window, "%s, first page" % screen)
                    window.drive("key", page_walk.ENTER)
                    t.check(window.drive("wait-page", "1").returncode == 0, "%s: the form" % screen)
                    inside_work_area(t, window, "%s, form" % screen)
                    t.screenshot("small_screen_" + screen)
                finally:
                    window.close()
    finally:
        restart_wine_server(walk.env)


def inside_work_area(t, window, name):
    """The whole window, its shown controls and its close mark lie inside the work area."""
    lines = t.records(window.drive("dump").stdout)
    frame = next((r["window"] for r in lines if "window" in r), None)
    work = next((r["work"] for r in lines if "work" in r), None)
    if not t.check(frame is not None and work is not None, "%s: the window and its work area" % name):
        return
    left, top, width, height = frame
    close_mark = [left + width - 24, top + 9, 15, 12]
    shown = [r["rect"] for r in lines if "class" in r and r["visible"]]
    outside = [rect for rect in [frame, close_mark] + shown if not (
        work[0] <= rect[0] and work[1] <= rect[1] and rect[0] + rect[2] <= work[2] and rect[1] + rect[3] <= work[3])]
    t.check(not outside, "%s: the window %s lies inside the work area %s (outside: %s)" % (name, frame, work, outside))
