#!/usr/bin/env python3
"""The first page end to end: runs the tool with its window under Xvfb in a fresh Wine prefix,
reads the window's controls with window_driver.exe (WM_GETTEXT and the language list from
another process) and its painting from screenshots (`import -window root`): the window's width
per language, the header and the white band, the panels' fills after the checks, the language
list in its order, German changing the button texts, and the status panel failing with its link
when the product is missing. Screenshots are kept in BUILD/first_page_screens. Text pixels are
never compared: Wine lacks the tool's fonts.

Usage: first_page_e2e.py CASELOOM_EXE WINDOW_DRIVER_EXE FAKE_MSINFO32_EXE
Runs inside scripts/sandbox (entered when needed)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
BUILD = os.environ["CASELOOM_BUILD_DIR"]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import silent_e2e  # noqa: E402  (the template prefix and the run helpers)

SCREENS = os.path.join(BUILD, "first_page_screens")
LANGUAGES = [("Czech", 1029), ("English", 1033), ("Spanish", 3082), ("French", 1036), ("Portuguese", 1046),
             ("Russian", 1049), ("German", 1031), ("Italian", 1040), ("Polish", 1045)]
HEADER = (49, 49, 49)
WHITE = (255, 255, 255)
PASSED_FILL = (218, 248, 223)
FAILED_FILL = (249, 218, 218)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


class Window:
    """The tool running with its window, and the driver that reads it."""

    def __init__(self, caseloom, driver, env):
        self.driver = driver
        self.env = env
        self.process = subprocess.Popen(["wine", caseloom], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def drive(self, *args):
        result = subprocess.run(["wine", self.driver, *args], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=180)
        if result.returncode != 0:
            print("window_driver %s: %s" % (" ".join(args), result.stderr.strip()[-500:]))
        return result

    def dump(self):
        records = [json.loads(line) for line in self.drive("dump").stdout.splitlines() if line.startswith("{")]
        return {
            "window": next((r["window"] for r in records if "window" in r), None),
            "controls": [r for r in records if "class" in r],
            "languages": [(r["language"], r["id"]) for r in records if "language" in r],
            "selected": next((r["selected"] for r in records if "selected" in r), None),
            "details": [r["details"] for r in records if "details" in r],
        }

    def close(self):
        self.drive("close")
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def in_language(env, lang):
    """Wine takes the user's language from the locale variables; LC_ALL outranks LANG."""
    return dict(env, LANG=lang, LC_ALL=lang)


def screenshot(name):
    os.makedirs(SCREENS, exist_ok=True)
    path = os.path.join(SCREENS, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True, timeout=60)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(part) for part in match.groups())


def visible_buttons(view):
    return [c["text"] for c in view["controls"] if c["class"] == "Button" and c["visible"]]


def check_page(name, view, path, status_fill, compatibility_fill):
    left, top, width, height = view["window"]
    check(pixel(path, left + 250, top + 45) == HEADER, "%s: the header is RGB(49,49,49)" % name)
    for y in (51, 95, 139):
        check(pixel(path, left + width - 15, top + y) == WHITE, "%s: the band is white at y %d" % (name, y))
    check(pixel(path, left + width - 15, top + 145) != WHITE, "%s: the band ends at y 140" % name)
    # Inside each panel, off its icon, title and marks: the fill.
    check(pixel(path, left + 12, top + 187) == status_fill,
          "%s: the status panel is %s (got %s)" % (name, status_fill, pixel(path, left + 12, top + 187)))
    check(pixel(path, left + 12, top + 237) == compatibility_fill,
          "%s: the compatibility panel is %s (got %s)" % (name, compatibility_fill, pixel(path, left + 12, top + 237)))


def fresh_prefix(work, name):
    prefix = os.path.join(work, name)
    shutil.copytree(silent_e2e.template_prefix(), prefix, symlinks=True)
    env = silent_e2e.wine_env(prefix)
    subprocess.run(["wineserver", "-p"], env=env)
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
        check_page("without product", view, screenshot("without_product"), FAILED_FILL, PASSED_FILL)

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
        finally:
            window.close()


def main():
    caseloom, driver = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="caseloom-page0-")
    env = None
    try:
        prefix, env = fresh_prefix(work, "prefix")
        # Nothing leaves loopback: the analytics events and the version list go to a closed port.
        env = dict(env, CASELOOM_ANALYTICS_URL="http://127.0.0.1:9/collect",
                   CASELOOM_VERSION_URL="http://127.0.0.1:9/version.xml")
        without_product(caseloom, driver, work, env)
        width_by_language(caseloom, driver, env)
    finally:
        if env is not None:
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    print("first page end to end: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if os.environ.get("CASELOOM_SANDBOX_NETNS") != os.readlink("/proc/self/ns/net"):
        os.execv(os.path.join(SOURCE, "scripts", "sandbox"),
                 [os.path.join(SOURCE, "scripts", "sandbox"), BUILD, sys.executable, *sys.argv])
    sys.exit(main())
