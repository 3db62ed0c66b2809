"""What a person does to the window beyond the walks of page_walk.py (whose Walk drives it, with
the demo product and the stand-in support service), with the real keyboard and pointer (xdotool
on the test's display):

- Options with a "Support.ini" (sending on) that refuses writes (made immutable, as a read-only
  file, a deny rule or a sync client holding it would refuse them on Windows): "Automatically
  send" cleared with its access key and OK pressed with Enter, a message says the choices could
  not be saved, with the system's reason; Generate then makes the package and sends nothing;
- Enter held on the form (the window's body focused by a click) for longer than the keyboard
  waits before it repeats a key: the package is made and sent once and its result page stays,
  where the repeats used to cancel it and press Finish;
- Tab and Shift+Tab between the e-mail, ticket and description boxes and the buttons, Tab never
  typed into the description, Enter pressing the button Tab reached;
- the window minimised on the generating page while its package goes on: restored on the
  uploading page and again on the result page, each page has its height and every control it
  shows lies inside it."""
import contextlib
import os
import subprocess
import time

import held_ticket_walk
import page_walk
import silent_e2e

# Longer than the X server waits before it repeats a held key (660 ms by default), so that the
# key repeats a few times.
HELD_KEY_SECONDS = 1.2
NOT_SAVED = "Your choices could not be saved in Support.ini:"
NOT_SAVED_END = "They apply to the support files made until you close this tool."


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30)


@contextlib.contextmanager
def refusing_writes(path):
    """The file cannot be written, replaced or removed while this lives: made immutable, or where
    the file system has no such flag, mounted read-only over itself (the sandbox's mount namespace
    is its own)."""
    if subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
        undo = ["chattr", "-i", path]
    else:
        subprocess.run(["mount", "--bind", path, path], check=True)
        subprocess.run(["mount", "-o", "remount,ro,bind", path, path], check=True)
        undo = ["umount", path]
    try:
        yield
    finally:
        subprocess.run(undo, check=True)


def focused(walk, window):
    """The control with the keyboard focus: ("Edit", its place among the boxes) or (class, text)."""
    record = next(iter(walk.t.records(window.drive("focus").stdout)), {}).get("focus")
    if not record:
        return None
    return ("Edit", record["edit"]) if record["class"] == "Edit" else (record["class"], record["text"])


def control(view, text):
    return next(c for c in view["controls"] if c["text"] == text and c["visible"])


def open_form(walk, *args):
    """The tool's window, gone on from its checks to the form."""
    window = walk.open(*args)
    window.drive("key", page_walk.ENTER)
    walk.t.check(window.drive("wait-page", "1").returncode == 0, "the form")
    return window


def hold_key(key):
    """Holds the key down for HELD_KEY_SECONDS, as a hurried person does."""
    xdotool("keydown", key)
    time.sleep(HELD_KEY_SECONDS)
    xdotool("keyup", key)


def click_at(x, y):
    xdotool("mousemove", x, y)
    xdotool("click", "1")


def options_not_saved(walk):
    t = walk.t
    page_walk.write_ini(walk.support_ini, "AutoSend", "1")
    before = page_walk.read_bytes(walk.support_ini)
    tickets = len(walk.service.tickets())
    with refusing_writes(walk.support_ini):
        window = open_form(walk, "-email", "walk@example.com")
        try:
            window.drive("click", "Options...")
            shown = t.records(window.drive("wait-dialog").stdout)
            t.check(shown and shown[0]["checks"][4] == ["&Automatically send to VELMORA", True],
                    "unsaved options: sending is on (got %s)" % shown)
            xdotool("key", "alt+a")
            xdotool("key", "Return")
            told = t.records(window.drive("dialog").stdout)
            text = told[0]["text"] if told else ""
            reason = text.split("\n")[1] if text.count("\n") == 2 else ""
            t.check(told and told[0]["caption"] == "Velmora Caseloom Settings" and text.startswith(NOT_SAVED)
                    and text.endswith(NOT_SAVED_END) and reason.strip(),
                    "unsaved options: the message with the system's reason (got %s)" % told)
            t.check(page_walk.wait_for(lambda: walk.state(window).get("page") == 1), "unsaved options: the form again")
            window.drive("key", page_walk.ENTER)
            if not t.check(window.drive("wait-page", "5").returncode == 0, "unsaved options: the package is made"):
                walk.show_log()
            walk.check_page(window, 5, "options not saved")
            t.check(len(walk.service.tickets()) == tickets, "unsaved options: nothing reached the service")
            t.check("The option AutoSend could not be written" in walk.log_text(),
                    "unsaved options: support.log names the option")
        finally:
            window.close()
    t.check(page_walk.read_bytes(walk.support_ini) == before, "unsaved options: Support.ini is as it was")


def held_enter(walk):
    t = walk.t
    window = open_form(walk, "-email", "walk@example.com")
    try:
        left, top = window.dump()["window"][:2]
        # The X server repeats a held key on this display: held in the description, x comes many
        # times.
        click_at(*centre(control_rect(window, 2)))
        t.check(page_walk.wait_for(lambda: focused(walk, window) == ("Edit", 2)), "the description takes the keys")
        hold_key("x")
        t.check(page_walk.wait_for(lambda: walk.edits(window)[2].count("x") > 2),
                "a held key repeats (got %r)" % walk.edits(window)[2])
        window.drive("set-edit", page_walk.DESCRIPTION, "")
        # A click on the window's body, off its controls: the window itself has the keyboard.
        click_at(left + 20, top + 130)
        t.check(page_walk.wait_for(lambda: focused(walk, window) == ("WindowsApp", "Velmora Caseloom")),
                "a click on the body focuses the window (got %s)" % (focused(walk, window),))
        tickets = len(walk.service.tickets())
        hold_key("Return")
        pages = []
        ended = page_walk.wait_for(lambda: window.process.poll() is not None
                                   or pages.append(walk.state(window).get("page")) or pages[-1] in (5, 6), 180)
        t.check(ended and window.process.poll() is None and pages[-1] == 5,
                "a held Enter makes the package, which goes on to its result (pages %s, the process %s)"
                % (pages[-5:], "ended" if window.process.poll() is not None else "runs"))
        t.check(len(walk.service.tickets()) == tickets + 1, "a held Enter sends one package")
    finally:
        window.close()


def control_rect(window, edit):
    return [c for c in window.dump()["controls"] if c["class"] == "Edit"][edit]["rect"]


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def tab_order(walk):
    t = walk.t
    window = open_form(walk, "-email", "walk@example.com")
    try:
        window.drive("set-edit", page_walk.DESCRIPTION, "first line")
        click_at(*centre(control_rect(window, 0)))
        t.check(page_walk.wait_for(lambda: focused(walk, window) == ("Edit", 0)), "a click focuses the e-mail box")
        for keys, expected in (("Tab", ("Edit", 1)), ("Tab", ("Edit", 2)), ("Tab", ("Button", "Options...")),
                               ("Tab", ("Button", "Back")), ("Tab", ("Button", "Generate")), ("Tab", ("Edit", 0)),
                               ("shift+Tab", ("Button", "Generate")), ("shift+Tab", ("Button", "Back"))):
            xdotool("key", keys)
            t.check(page_walk.wait_for(lambda: focused(walk, window) == expected),
                    "%s moves to %s (got %s)" % (keys, expected, focused(walk, window)))
        t.check(walk.edits(window)[2] == "first line", "Tab types nothing into the description (got %r)"
                % walk.edits(window)[2])
        xdotool("key", "Return")
        t.check(window.drive("wait-page", "0").returncode == 0, "Enter presses the button Tab reached (Back)")
    finally:
        window.close()


def minimised_while_package_ends(walk):
    t = walk.t
    window = open_form(walk, "-email", held_ticket_walk.HELD_ADDRESS)
    try:
        width = window.dump()["window"][2]
        held_ticket_walk.hold_next_ticket(walk)
        window.drive("key", page_walk.ENTER)
        window.drive("wait-page", "2")
        minimise(walk, window, width)
        walk.wait_held()
        t.check(window.drive("wait-page", "3").returncode == 0, "minimised: the package goes up")
        restored_inside(walk, window, 3, "restored while uploading")
        minimise(walk, window, width)
        open(os.path.join(walk.service.state, "release-ticket"), "w").close()
        t.check(window.drive("wait-page", "5").returncode == 0, "minimised: the package is sent")
        view = restored_inside(walk, window, 5, "restored on the result page")
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage") or ""
        for text in (latest, "What next?"):
            shown = [c for c in view["controls"] if c["text"] == text and c["visible"]]
            t.check(latest and shown and shown[0]["rect"][2] > 0,
                    "restored on the result page: the link %r is shown with its width (got %s)" % (text, shown))
    finally:
        window.close()


def minimise(walk, window, width):
    # The minimise mark, clicked.
    window.drive("release", str(width - 38), "15")
    walk.t.check(page_walk.wait_for(lambda: window.dump()["minimised"]), "the window is minimised")


def restored_inside(walk, window, page, name):
    """Restores the window: the page's height and buttons (Walk.check_page), and every control it
    shows inside it."""
    window.drive("restore")
    page_walk.wait_for(lambda: not window.dump()["minimised"])
    view = walk.check_page(window, page, name.replace(" ", "_"))
    left, top, width, height = view["window"]
    outside = [(c["text"], c["rect"]) for c in view["controls"] if c["visible"] and not (
        left <= c["rect"][0] and top <= c["rect"][1] and c["rect"][0] + c["rect"][2] <= left + width
        and c["rect"][1] + c["rect"][3] <= top + height)]
    walk.t.check(not outside, "%s: every control lies inside the window %s (outside: %s)"
                 % (name, view["window"], outside))
    return view
