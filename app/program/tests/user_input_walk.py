"""What a person does to the window beyond the walks of page_walk.py (whose Walk drives it, with
the demo product and the stand-in support service), with the real keyboard and pointer (xdotool
on the test's display):

- in one window on a "Support.ini" (sending on) that refuses writes (made immutable, as a
  read-only file, a deny rule or a sync client holding it would refuse them on Windows): Tab and
  Shift+Tab between the e-mail, ticket and description boxes and the buttons, Tab never typed
  into the description; Enter on the Options button Tab reached opens the dialog; "Automatically
  send" cleared with its access key and OK pressed with Enter, a message says the choices could
  not be saved, with the system's reason; then Enter held on the form (the window's body focused
  by a click) for longer than the keyboard waits before it repeats a key: the package is made
  once, nothing is sent, and its result page stays, where the repeats used to cancel it and
  press Finish;
- Enter pressed twice on the form, 120 ms apart: the second, pressed before the generating page
  could be seen, presses nothing, and the package is made and sent; one Enter on that page once
  it has been on the screen a while still cancels;
- Enter pressed twice, 120 ms apart, with the Options dialog open on the form: the first presses
  its OK and closes it; the second, pressed as the dialog closed, presses nothing (it used to press
  Generate, making and sending a package nobody asked for); one Enter once the form has been seen
  again for a while after the dialog closed presses Generate;
- the window minimised on the generating page while its package goes on: restored on the
  uploading page and again on the result page, each page has its height and every control it
  shows lies inside it."""
import contextlib
import os
import subprocess
import time

import page_walk
import silent_e2e

# Well beyond the X server's wait before it repeats a held key (660 ms by default): the key
# repeats many times.
HELD_KEY_SECONDS = 2
# Two presses of a key as close as a double click's, and Wine's double-click time (the prefix sets
# none); a deliberate press comes well after the page it acts on was painted.
QUICK_GAP_SECONDS = 0.12
DOUBLE_CLICK_SECONDS = 0.5
# Two Enters with the Options dialog open: the first closes it, and the second comes once the
# dialog has gone on a machine at rest (where it used to press Generate), well within the
# double-click time of the first.
DIALOG_GAP_SECONDS = 0.3
NOT_SAVED = "Your choices could not be saved in Support.ini:"
NOT_SAVED_END = "They apply to the support files made until you close this tool."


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


def open_form(walk, *args):
    """The tool's window, gone on from its checks to the form."""
    window = walk.open(*args)
    window.drive("key", page_walk.ENTER)
    walk.t.check(window.drive("wait-page", "1").returncode == 0, "the form")
    return window


def hold_key(key):
    """Holds the key down for HELD_KEY_SECONDS, as a hurried person does."""
    page_walk.xdotool("keydown", key)
    time.sleep(HELD_KEY_SECONDS)
    page_walk.xdotool("keyup", key)


def click_at(x, y):
    page_walk.xdotool("mousemove", x, y)
    page_walk.xdotool("click", "1")


def keys_and_unsaved_options(walk):
    """One window on a "Support.ini" (sending on) that refuses writes: a held key repeats on this
    display; Tab and Shift+Tab through the form; Enter on the Options button Tab reached; the
    sending box cleared and OK; then Enter held on the window's body."""
    t = walk.t
    page_walk.write_ini(walk.support_ini, "AutoSend", "1")
    before = page_walk.read_bytes(walk.support_ini)
    tickets = len(walk.service.tickets())
    with refusing_writes(walk.support_ini):
        window = open_form(walk, "-email", "walk@example.com")
        try:
            key_repeats(walk, window)
            tab_order(walk, window)
            options_not_saved(walk, window)
            held_enter(walk, window)
            t.check(len(walk.service.tickets()) == tickets, "unsaved options: nothing reached the service")
            t.check("The option AutoSend could not be written" in walk.log_text(),
                    "unsaved options: support.log names the option")
        finally:
            window.close()
    t.check(page_walk.read_bytes(walk.support_ini) == before, "unsaved options: Support.ini is as it was")


def key_repeats(walk, window):
    """The X server repeats a held key on this display: held in the description, the letter comes
    many times."""
    t = walk.t
    click_at(*centre(control_rect(window, 2)))
    t.check(page_walk.wait_for(lambda: focused(walk, window) == ("Edit", 2)), "the description takes the keys")
    hold_key("x")
    t.check(page_walk.wait_for(lambda: walk.edits(window)[2].count("x") > 2),
            "a held key repeats (got %r)" % walk.edits(window)[2])
    window.drive("set-edit", page_walk.DESCRIPTION, "first line")


def tab_order(walk, window):
    """From the e-mail box through the boxes and the buttons and round, and back; nothing typed
    into the description. Ends on Options..., which Enter presses."""
    t = walk.t
    click_at(*centre(control_rect(window, 0)))
    t.check(page_walk.wait_for(lambda: focused(walk, window) == ("Edit", 0)), "a click focuses the e-mail box")
    for keys, expected in (("Tab", ("Edit", 1)), ("Tab", ("Edit", 2)), ("Tab", ("Button", "Options...")),
                           ("Tab", ("Button", "Back")), ("Tab", ("Button", "Generate")), ("Tab", ("Edit", 0)),
                           ("shift+Tab", ("Button", "Generate")), ("shift+Tab", ("Button", "Back")),
                           ("shift+Tab", ("Button", "Options..."))):
        page_walk.xdotool("key", keys)
        t.check(page_walk.wait_for(lambda: focused(walk, window) == expected),
                "%s moves to %s (got %s)" % (keys, expected, focused(walk, window)))
    t.check(walk.edits(window)[2] == "first line", "Tab types nothing into the description (got %r)"
            % walk.edits(window)[2])


def options_not_saved(walk, window):
    """Enter on Options... opens the dialog; its sending box cleared with its access key and OK
    pressed with Enter: the message with the system's reason."""
    t = walk.t
    page_walk.xdotool("key", "Return")
    shown = t.records(window.drive("wait-dialog").stdout)
    t.check(shown and shown[0]["checks"][4] == ["&Automatically send to VELMORA", True],
            "Enter on the Options button opens the dialog, sending on (got %s)" % shown)
    page_walk.xdotool("key", "alt+a")
    page_walk.xdotool("key", "Return")
    # The dialog stays while its write is tried (the file's turn, a replace refused for a moment
    # is tried again), so the message is waited for, not looked for once.
    def message_shown():
        shown = t.records(window.drive("wait-dialog").stdout)
        return bool(shown) and shown[0]["text"].startswith(NOT_SAVED)

    page_walk.wait_for(message_shown, 120)
    told = t.records(window.drive("dialog").stdout)
    text = told[0]["text"] if told else ""
    reason = text.split("\n")[1] if text.count("\n") == 2 else ""
    t.check(told and told[0]["caption"] == "Velmora Caseloom Settings" and text.startswith(NOT_SAVED)
            and text.endswith(NOT_SAVED_END) and reason.strip(),
            "unsaved options: the message with the system's reason (got %s)" % told)
    t.check(page_walk.wait_for(lambda: walk.state(window).get("page") == 1), "unsaved options: the form again")


def held_enter(walk, window):
    """Enter held on the window's body (a click there, off its controls, gives it the keyboard),
    once the form takes keys again after the Options dialog: the package is made once, without
    sending, and its result page stays."""
    t = walk.t
    body_focused(walk, window, "held Enter")
    # A key pressed within the double-click time of the Options dialog's end presses nothing.
    t.check(window.drive("wait-keys").returncode == 0, "held Enter: the form takes keys")
    hold_key("Return")
    pages = []
    ended = page_walk.wait_for(lambda: window.process.poll() is not None
                               or pages.append(walk.state(window).get("page")) or pages[-1] in (5, 6), 180)
    t.check(ended and window.process.poll() is None and pages[-1] == 5,
            "a held Enter makes the package, which goes on to its result (pages %s, the process %s)"
            % (pages[-5:], "ended" if window.process.poll() is not None else "runs"))
    if window.process.poll() is None:
        walk.check_page(window, 5, "held Enter, not sent")


def body_focused(walk, window, name):
    """A click on the window's body, off its controls, gives the window itself the keyboard."""
    left, top = window.dump()["window"][:2]
    click_at(left + 20, top + 130)
    walk.t.check(page_walk.wait_for(lambda: focused(walk, window) == ("WindowsApp", "Velmora Caseloom")),
                 "%s: a click on the body focuses the window (got %s)" % (name, focused(walk, window)))


def quick_second_enter(walk):
    """Enter twice on the form, QUICK_GAP_SECONDS apart, the window's body focused: the first
    presses Generate; the second, pressed before the generating page could be seen, presses
    nothing (it used to press Cancel there). The package is made and sent. The service holds its
    body until both keys have been handled (a Tab after them has moved the focus), so that the
    package cannot end before them however fast the machine is. Then Back, and one Enter on the
    generating page, pressed once a screenshot has shown the page and twice the double-click time
    has passed, cancels the package (held again, so that the page stays however slow the
    machine is)."""
    t = walk.t
    window = open_form(walk, "-email", page_walk.HELD_BODY_ADDRESS)
    try:
        with walk.held_body() as release:
            tickets = len(walk.service.tickets())
            stored = os.listdir(os.path.join(walk.service.state, "packages"))
            body_focused(walk, window, "two Enters")
            t.check(window.drive("wait-keys").returncode == 0, "two Enters: the form takes keys")
            # One native process presses both, its own sleep between them: the gap does not
            # depend on how long a process takes to start on a loaded machine (which the time
            # printed includes).
            started = time.monotonic()
            page_walk.xdotool("key", "Return", "sleep", QUICK_GAP_SECONDS, "key", "Return")
            print("two Enters: xdotool took %.3f s, its start included" % (time.monotonic() - started))
            # Keys are taken in the order they were pressed: once the Tab after them has moved the
            # focus to Cancel, the two Enters have been handled.
            t.check(tab_reaches_cancel(walk, window, "two Enters"),
                    "two Enters: the Tab after them reached Cancel (got %s)" % (focused(walk, window),))
            t.check(walk.state(window).get("page") in (2, 3),
                    "two Enters: the package is being made, not cancelled (page %s)" % walk.state(window).get("page"))
            walk.wait_held("body", 300)
            release()
            if not t.check(window.drive("wait-page", "5").returncode == 0, "two Enters: the package is made and sent"):
                walk.show_log()
            walk.check_page(window, 5, "two Enters")
            t.check(len(walk.service.tickets()) == tickets + 1, "two Enters: one ticket reached the service")
            t.check(page_walk.wait_for(lambda: len(os.listdir(os.path.join(walk.service.state, "packages")))
                                       == len(stored) + 1), "two Enters: the service stored the package")
        deliberate_enter_cancels(walk, window)
    finally:
        window.close()


def tab_reaches_cancel(walk, window, name):
    """A Tab moves the focus to Cancel, the package's pages' one button. While the package is made
    the window may lose the keyboard to another window (as deliberate_enter_cancels found), and a
    Tab then reaches nothing: a click on its body gives the keyboard back, as a person would, and
    Tab is pressed again. The keys before the click were taken in their order all the same."""
    for _ in range(3):
        page_walk.xdotool("key", "Tab")
        seen = []
        page_walk.wait_for(lambda: seen.append(focused(walk, window)) or seen[-1] in (("Button", "Cancel"), None), 60)
        if seen[-1] == ("Button", "Cancel"):
            return True
        print("%s: the window lost the keyboard (focus %s); a click on its body" % (name, seen[-1]))
        body_focused(walk, window, name)
    return False


def deliberate_enter_cancels(walk, window):
    """Back to the form and Generate; on the generating page, held by the service, one Enter
    pressed well after the page was seen cancels the package."""
    t = walk.t
    window.drive("key", page_walk.BACKSPACE)
    t.check(window.drive("wait-page", "1").returncode == 0, "one Enter: back on the form")
    latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage")
    zips = silent_e2e.zips_in(walk.packages)
    terminating = walk.log_text().count("Terminating")
    with walk.held_body():
        window.drive("key", page_walk.ENTER)
        walk.wait_held("body", 300)
        t.check(window.drive("wait-page", "3").returncode == 0, "one Enter: the package goes up")
        # The page is on the screen (its screenshots show it, its spinner turning) ...
        walk.check_page(window, 3, "one Enter")
        # While the package was made the window may have lost the keyboard to another window
        # (here it had none now and then): a click on its body gives it back, as a person would.
        body_focused(walk, window, "one Enter")
        # ... and has been for twice the double-click time when the key is pressed.
        time.sleep(2 * DOUBLE_CLICK_SECONDS)
        pressed = time.monotonic()
        page_walk.xdotool("key", "Return")
        # How fast a cancel shows is page_walk's to judge (without the key's wait in the queue,
        # which this time includes); the bound here only ends a walk whose Enter did nothing.
        cancelled = page_walk.wait_for(lambda: walk.state(window).get("page") == 6, 60)
        print("one Enter: page 6 after %.1f s" % (time.monotonic() - pressed))
        if not t.check(cancelled, "one Enter on the generating page cancels"):
            walk.show_log()
        t.check(walk.log_text().count("Terminating") == terminating + 1, "one Enter: support.log says it stopped")
        page_walk.ends_cancelled(walk, window, zips, latest, "one Enter cancelled")


def enter_after_options(walk):
    """With the window's body focused, Options... opens its dialog; Enter twice, DIALOG_GAP_SECONDS
    apart: the first presses OK, the second presses nothing on the form. A Tab after them, taken in
    order, has moved the focus to the e-mail box once both were handled: the form is still shown and
    nothing was made or sent. Then the dialog again, closed with Enter; once the form has been seen
    again for twice the double-click time, one Enter presses Generate: the package is made and
    sent."""
    t = walk.t
    window = open_form(walk, "-email", "options-enter@example.com")
    try:
        zips = silent_e2e.zips_in(walk.packages)
        tickets = len(walk.service.tickets())
        body_focused(walk, window, "Enter after Options")
        window.drive("click", "Options...")
        t.check(window.drive("wait-dialog").returncode == 0, "Enter after Options: the dialog is open")
        started = time.monotonic()
        page_walk.xdotool("key", "Return", "sleep", DIALOG_GAP_SECONDS, "key", "Return")
        print("Enter after Options: xdotool took %.3f s, its start included" % (time.monotonic() - started))
        page_walk.xdotool("key", "Tab")
        t.check(page_walk.wait_for(lambda: focused(walk, window) == ("Edit", 0), 60),
                "Enter after Options: the Tab after both Enters reached the e-mail box (got %s)"
                % (focused(walk, window),))
        t.check(walk.state(window).get("page") == 1,
                "Enter after Options: the form stays (page %s)" % walk.state(window).get("page"))
        t.check(silent_e2e.zips_in(walk.packages) == zips and len(walk.service.tickets()) == tickets,
                "Enter after Options: no package made or sent")

        body_focused(walk, window, "one Enter after Options")
        window.drive("click", "Options...")
        t.check(window.drive("wait-dialog").returncode == 0, "one Enter after Options: the dialog is open")
        page_walk.xdotool("key", "Return")
        t.check(page_walk.wait_for(lambda: focused(walk, window) == ("WindowsApp", "Velmora Caseloom"), 60),
                "one Enter after Options: the dialog closed, the window has the keyboard (got %s)"
                % (focused(walk, window),))
        t.check(window.drive("wait-keys").returncode == 0, "one Enter after Options: the form takes keys")
        time.sleep(2 * DOUBLE_CLICK_SECONDS)
        page_walk.xdotool("key", "Return")
        if not t.check(window.drive("wait-page", "5").returncode == 0,
                       "one Enter after Options presses Generate: the package is made and sent"):
            walk.show_log()
        t.check(len(walk.service.tickets()) == tickets + 1, "one Enter after Options: one ticket reached the service")
    finally:
        window.close()


def control_rect(window, edit):
    return [c for c in window.dump()["controls"] if c["class"] == "Edit"][edit]["rect"]


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def minimised_while_package_ends(walk):
    t = walk.t
    with walk.held_body() as release:
        window = open_form(walk, "-email", page_walk.HELD_BODY_ADDRESS)
        try:
            width = window.dump()["window"][2]
            window.drive("key", page_walk.ENTER)
            window.drive("wait-page", "2")
            minimise(walk, window, width)
            walk.wait_held("body", 300)
            t.check(window.drive("wait-page", "3").returncode == 0, "minimised: the package goes up")
            restored_inside(walk, window, 3, "restored while uploading")
            minimise(walk, window, width)
            release()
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
    """Restores the window: the page's height and buttons, and every control it shows inside it."""
    t = walk.t
    window.drive("restore")
    page_walk.wait_for(lambda: not window.dump()["minimised"])
    t.check(walk.state(window).get("page") == page, "%s: page %d" % (name, page))
    view = window.dump()
    left, top, width, height = view["window"]
    t.check(height == page_walk.HEIGHTS[page], "%s: %d high (got %d)" % (name, page_walk.HEIGHTS[page], height))
    shown = [c for c in view["controls"] if c["visible"]]
    buttons = {c["text"] for c in shown if c["class"] == "Button"}
    t.check(buttons == page_walk.BUTTONS[page], "%s: buttons %s (got %s)" % (name, page_walk.BUTTONS[page], buttons))
    outside = [(c["text"], c["rect"]) for c in shown if not (
        left <= c["rect"][0] and top <= c["rect"][1] and c["rect"][0] + c["rect"][2] <= left + width
        and c["rect"][1] + c["rect"][3] <= top + height)]
    t.check(not outside, "%s: every control lies inside the window %s (outside: %s)" % (name, view["window"], outside))
    return view
