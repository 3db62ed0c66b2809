"""The window's pages after the first, driven from another process (first_page_e2e.py runs
them against the stand-in support service, with the demo product installed):

- the form's e-mail box filled from the product's account, from "Support.ini" and from the
  command line, each outranking the one before;
- addresses the form refuses: a warning box, no page change, no package, no "Email" written;
- the Options dialog: its defaults, Cancel writing nothing, OK writing every box;
- Escape in the ticket box keeps the window, in the e-mail box closes it;
- the walk 0 -> 1 -> 2 -> 3 -> 5 -> 1 by keys, the ticket held by the service to keep page 3,
  Copy with only the file name on the clipboard, the same when another run has emptied
  "LatestPackage" meanwhile,
  Back restoring description and ticket, the caption marks hot under the real pointer and
  cold once it leaves, the window dragged by its header, the minimise mark and the close mark;
- Cancel (Escape) while the package is made and while the ticket's answer is held: page 6 before
  the package's or the request's own end; no zip left, "LatestPackage" unchanged, Generate usable
  again;
- Cancel while the package's body goes up (the service reading it slowly until released): page 6,
  one broken-off upload and nothing stored; after every cancel the window's process comes back
  to the threads it had before. A cancelled package's page names no package: no link to the
  earlier one, no Copy, no folder sentence and no File ID;
- a description of 980 characters and a ticket number of 300: the service gets the number whole
  and Back shows the description whole;
- sending off: page 5 offers the package made (its path, Copy, the folder sentence, its File ID)
  but its thanks asks for no File ID (one line, where the sent package's asks over several);
- what a person does beyond these (user_input_walk.py): Options with a Support.ini that refuses
  the choices, a held Enter, two quick Enters, Tab, and a window minimised while its page changes;
- the first page's layout after the checks (layout_walk.py): the details box on the screen and
  off the caption marks, a change of language keeping the results, and small screens;
- the user's session ending while the package is packed and while it is sent
  (session_end_walk.py).

Each page is checked against its height, its buttons (in one row 40 pixels above the bottom,
from the right), its header and band colours and a screenshot kept beside the first page's; on
the pages held by the service (3 and 4) the spinner turns between two screenshots."""
import contextlib
import os
import random
import subprocess
import time

import held_ticket_walk
import layout_walk
import session_end_walk
import setup_bounds
import silent_e2e
import user_input_walk

ENTER, BACKSPACE, ESCAPE = "13", "8", "27"
EMAIL, TICKET, DESCRIPTION = "0", "1", "2"
HEIGHTS = {0: 350, 1: 430, 2: 270, 3: 270, 5: 300, 6: 300}
BUTTONS = {
    1: {"Generate", "Back", "Options..."},
    2: {"Cancel"},
    3: {"Cancel"},
    4: {"Cancel"},
    5: {"Finish", "Back", "Copy file name to clipboard"},
    6: {"Finish", "Back", "Copy file name to clipboard"},
}
ACCOUNT_EMAIL = "demo@example.com"  # velmora5.ini of the demo product
BIG_LOG_BYTES = 16 << 20  # well beyond what the kernel buffers on both ends take at once
HELD_BODY_ADDRESS = "upload-holdbody@example.com"  # the service takes the body slowly until released
UPLOAD_CANCELLED = "Pelterra client: The submission was cancelled"  # the upload loop's 995
INVALID = ["", "nobody", "no.dot@before", "ends@in.", "a@b.c@d"]
GENERATION_HOLD = "C:\\caseloom-hold-msinfo32"  # the stand-in msinfo32 waits while it exists


class Walk:
    """What a walk checks with; `context` is the first page test's module."""

    def __init__(self, context, caseloom, driver, env, prefix, service):
        self.t = context
        self.caseloom = caseloom
        self.driver = driver
        self.env = dict(context.in_language(env, "en_US.UTF-8"), CASELOOM_FAKE_MSINFO_HOLD=GENERATION_HOLD)
        self.service = service
        self.prefix = prefix
        local = silent_e2e.local_appdata(prefix)
        self.support_ini = os.path.join(local, "Support.ini")
        self.packages = os.path.join(local, "VelmoraSupport")
        self.big_log = os.path.join(prefix, "drive_c", "ProgramData", "Velmora Software", "Velmora", "log", "upload.log")
        self.generation_hold = os.path.join(prefix, "drive_c", GENERATION_HOLD[3:])

    def open(self, *args):
        window = self.t.Window(self.caseloom, self.driver, self.env, *args)
        self.t.check(window.drive("wait-checks").returncode == 0, "the checks end")
        return window

    def state(self, window):
        return next(iter(self.t.records(window.drive("state").stdout)), {})

    def edits(self, window):
        return [c["text"] for c in window.dump()["controls"] if c["class"] == "Edit"]

    def check_page(self, window, page, name, buttons=None):
        """The page shown, its height, its buttons in their row (those of BUTTONS unless given),
        and a screenshot."""
        self.t.check(self.state(window).get("page") == page, "%s: page %d (got %s)" % (name, page, self.state(window)))
        view = window.dump()
        left, top, width, height = view["window"]
        if page in HEIGHTS:
            self.t.check(height == HEIGHTS[page], "%s: %d high (got %d)" % (name, HEIGHTS[page], height))
        expected = buttons if buttons is not None else BUTTONS.get(page)
        buttons = [c for c in view["controls"] if c["class"] == "Button" and c["visible"]]
        if expected is not None:
            shown = {c["text"] for c in buttons}
            self.t.check(shown == expected, "%s: buttons %s (got %s)" % (name, expected, shown))
        self.t.check(all(c["rect"][1] == top + height - 40 for c in buttons),
                     "%s: the buttons lie 40 pixels above the bottom (%s)" % (name, [c["rect"] for c in buttons]))
        if buttons:
            self.t.check(max(c["rect"][0] + c["rect"][2] for c in buttons) == left + width - 10,
                         "%s: the row starts 10 pixels from the right" % name)
        path = self.t.screenshot("page%d_%s" % (page, name.replace(" ", "_")))
        self.t.check(header_and_band(self.t, path, left, top, width), "%s: the header and the white band" % name)
        if page in (3, 4):
            # Pages the test holds: the large spinner turns between two screenshots.
            later = self.t.screenshot("page%d_%s_later" % (page, name.replace(" ", "_")))
            first, second = (spinner_square(self.t, shot, left, top, width) for shot in (path, later))
            self.t.check(len(set(first)) > 1 and first != second, "%s: the spinner turns" % name)
        return view

    def key_to_page(self, window, key, page):
        """Presses the key and waits for the page; the seconds from the window taking the key to
        the page as the driver saw them, or None when the page did not come. The key's wait in
        the window's queue is printed, not counted: under load it grows with what else the
        machine runs, not with what the window does."""
        result = window.drive("key-to-page", key, str(page))
        answer = next(iter(self.t.records(result.stdout)), {}) if result.returncode == 0 else {}
        if "ms" not in answer:
            return None
        print("key %s to page %d: taken after %.3f s, the page %.3f s later"
              % (key, page, answer["queued_ms"] / 1000, answer["ms"] / 1000))
        return answer["ms"] / 1000

    def escape_cancels(self, window, name):
        """Escape on a page that makes the package: page 6, the log shown when not. What the
        cancel must not wait for ends only when the walk says so (a package held on the generating
        page, a held answer, a body the service takes slowly until released; the request's own
        bound lies beyond every wait of the walk: first_page_e2e.ANSWER_SECONDS): page 6 came
        before it. How soon is printed, not judged: the window itself waits at most 2 s for the
        package thread, but under load its timer and the driver's looks come late."""
        seconds = self.key_to_page(window, ESCAPE, 6)
        print("cancelled %s: page 6 after %s s" % (name, seconds))
        if not self.t.check(seconds is not None, "Escape %s cancels" % name):
            self.show_log()

    @contextlib.contextmanager
    def held_body(self):
        """For a package of HELD_BODY_ADDRESS: the large log in the product, so that its body goes
        up for minutes, which the service takes slowly until the walk releases it; the uploading
        page then lasts as long as the walk's looks take, however slow the machine. Yields the
        release; released, and the log gone, at the end."""
        write_random(self.big_log, BIG_LOG_BYTES)
        release = os.path.join(self.service.state, "release-body")
        for name in ("held-body", "release-body"):
            if os.path.exists(os.path.join(self.service.state, name)):
                os.unlink(os.path.join(self.service.state, name))
        try:
            yield lambda: open(release, "w").close()
        finally:
            open(release, "w").close()
            os.unlink(self.big_log)

    @contextlib.contextmanager
    def held_generation(self):
        """Packages made meanwhile stay on the generating page until the walk releases them: the
        stand-in for msinfo32, which every package runs, waits until then. A look at the page, or
        a key pressed on it, then meets the page however fast the machine makes packages and
        however slow the walk's own looks are. Yields the release; released at the end (a hold
        left by a walk that died is ended by the tool's own limit for the program)."""
        open(self.generation_hold, "w").close()

        def release():
            if os.path.exists(self.generation_hold):
                os.unlink(self.generation_hold)
        try:
            yield release
        finally:
            release()

    def wait_held(self, name="ticket", seconds=30):
        """Until the service holds the request NAME (the ticket, or the package's body)."""
        held = os.path.join(self.service.state, "held-" + name)
        self.t.check(wait_for(lambda: os.path.exists(held), seconds), "the service holds the %s" % name)

    def threads(self, window):
        return next(iter(self.t.records(window.drive("threads").stdout)), {}).get("threads", -1)

    def settled_threads(self, window):
        """Makes and sends one package from the form and comes back to it; the thread count
        then. The first package of a process starts the task library's pools, whose workers stay
        (ten of them idle in the global pool), so only later packages must leave none behind."""
        window.drive("key", ENTER)
        self.t.check(window.drive("wait-page", "5").returncode == 0, "a package before the thread count")
        window.drive("key", BACKSPACE)
        window.drive("wait-page", "1")
        return self.threads(window)

    def threads_return(self, window, before, name):
        """The threads a cancelled package started end: the count comes back to what it was on
        the form (idle pool workers beyond the resident ones retire after 10 s)."""
        counts = []
        returned = wait_for(lambda: counts.append(self.threads(window)) or 0 < counts[-1] <= before, 60)
        self.t.check(returned, "%s: the threads end (%d before Generate, now %s)" % (name, before, counts[-5:]))

    def log_text(self):
        """The tool's "support.log"."""
        return (read_bytes(os.path.join(self.packages, "support.log")) or b"").decode("utf-8", "replace")

    def show_log(self):
        print(self.log_text()[-3000:])

    def closes(self, window, name):
        try:
            window.process.wait(timeout=setup_bounds.hang_bound(20))
            return True
        except subprocess.TimeoutExpired:
            self.t.check(False, "%s: the window closes" % name)
            return False


def header_and_band(t, path, left, top, width):
    """Whether the picture at PATH, the window's top left corner at (LEFT, TOP), shows the
    window's dark header and its white band."""
    return t.pixel(path, left + 250, top + 45) == t.HEADER and t.pixel(path, left + width - 15, top + 95) == t.WHITE


def spinner_square(t, path, left, top, width):
    """The pixels of the large spinner's square (pages 2 to 4) in the picture at PATH."""
    return t.square_pixels(path, left + width // 2 - 18, top + 160)


def prefill_and_refusals(walk):
    """Nothing in "Support.ini" nor on the command line: the product's account fills the box.
    Every invalid address is refused; Escape in the ticket box keeps the window, in the e-mail
    box closes it."""
    t = walk.t
    zips = silent_e2e.zips_in(walk.packages)
    window = walk.open()
    try:
        window.drive("key", ENTER)
        t.check(window.drive("wait-page", "1").returncode == 0, "Enter after the checks clicks Next")
        walk.check_page(window, 1, "form")
        t.check(walk.edits(window)[0] == ACCOUNT_EMAIL, "the product's account fills the box (got %s)" % walk.edits(window))
        for address in INVALID:
            window.drive("set-edit", EMAIL, address)
            window.drive("click", "Generate")
            box = t.records(window.drive("dialog").stdout)
            t.check(box == [{"caption": "Invalid email address", "text": "Please enter a valid email address.",
                             "checks": []}],
                    "%r: the warning box (got %s)" % (address, box))
            t.check(walk.state(window).get("page") == 1, "%r: the form stays" % address)
        t.check(silent_e2e.zips_in(walk.packages) == zips, "refused addresses make no package")
        t.check(silent_e2e.ini_value(walk.support_ini, "Email") in (None, ""), "refused addresses are not written")
        options(walk, window)
        window.drive("key", ESCAPE, TICKET)
        t.check(walk.state(window).get("page") == 1, "Escape in the ticket box keeps the window")
        window.drive("key", ESCAPE, EMAIL)
        walk.closes(window, "Escape in the e-mail box")
    finally:
        window.close()


def options(walk, window):
    """Without the keys every box but Full dumps is ticked; Cancel leaves "Support.ini" as it
    was, and so does OK with no box changed: a box the user did not change is not written."""
    t = walk.t
    before = read_bytes(walk.support_ini)
    window.drive("click", "Options...")
    shown = t.records(window.drive("dialog", "cancel").stdout)
    t.check(shown and shown[0]["caption"] == "Velmora Caseloom Settings" and
            [checked for _, checked in shown[0]["checks"]] == [True, True, True, False, True],
            "Options: the defaults (got %s)" % shown)
    t.check(read_bytes(walk.support_ini) == before, "Options: Cancel leaves Support.ini as it was")
    window.drive("click", "Options...")
    window.drive("dialog")
    t.check(wait_for(lambda: walk.state(window).get("page") == 1), "Options: OK, the form again")
    t.check(read_bytes(walk.support_ini) == before, "Options: OK without a change leaves Support.ini as it was")


def read_bytes(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        return file.read()


def wait_for(condition, seconds=10):
    """Until the condition holds (True), or False after a hang detector's time: seconds on a
    native machine, scaled by the machine's pace."""
    deadline = time.monotonic() + setup_bounds.hang_bound(seconds)
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def main_road(walk):
    """0 -> 1 -> 2 -> 3 -> 5 -> 1 with the address of "Support.ini"; the service holds the
    ticket so that page 3 stays until released."""
    t = walk.t
    address = "scenario-hold@example.com"
    write_ini(walk.support_ini, "Email", address)
    window = walk.open()
    try:
        walk.check_page(window, 0, "checks")
        window.drive("key", ENTER)
        window.drive("wait-page", "1")
        t.check(walk.edits(window)[0] == address, "Support.ini outranks the account (got %s)" % walk.edits(window))
        window.drive("set-edit", TICKET, "4711")
        window.drive("set-edit", DESCRIPTION, "The scan stops at 40 %")
        with walk.held_generation() as release:
            window.drive("key", ENTER)
            t.check(window.drive("wait-page", "2").returncode == 0, "Enter on the form generates")
            walk.check_page(window, 2, "generating")
            release()
        t.check(window.drive("wait-page", "3").returncode == 0, "the package is uploaded")
        walk.wait_held()
        walk.check_page(window, 3, "uploading")
        open(os.path.join(walk.service.state, "release-ticket"), "w").close()
        if not t.check(window.drive("wait-page", "5").returncode == 0, "the package is sent"):
            walk.show_log()
        view = walk.check_page(window, 5, "finished")
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage") or ""
        t.check(any(c["class"] == "Static" and c["visible"] and c["text"] == latest for c in view["controls"]),
                "the result page shows the package's path %r" % latest)
        painted = package_lines(walk, view, "sent")
        t.check(painted == {"folder": True, "file id": True, "thanks in one line": False},
                "a sent package: its folder and File ID, and the thanks asks for the File ID (got %s)" % painted)
        window.drive("click", "Copy file name to clipboard")
        clip = t.records(window.drive("clipboard").stdout)
        t.check(clip == [{"clipboard": latest.rsplit("\\", 1)[-1]}] and latest,
                "Copy puts only the file name on the clipboard (got %s for %r)" % (clip, latest))
        # Copy names the package this window made, whatever "LatestPackage" says by now.
        write_ini(walk.support_ini, "LatestPackage", "")
        window.drive("click", "Copy file name to clipboard")
        clip = t.records(window.drive("clipboard").stdout)
        t.check(clip == [{"clipboard": latest.rsplit("\\", 1)[-1]}],
                "Copy names the package made after another run emptied LatestPackage (got %s)" % clip)
        write_ini(walk.support_ini, "LatestPackage", latest)
        window.drive("key", BACKSPACE)
        t.check(window.drive("wait-page", "1").returncode == 0, "Backspace on the result page goes back")
        view = walk.check_page(window, 1, "form again")
        t.check(walk.edits(window)[1:] == ["4711", "The scan stops at 40 %"],
                "Back restores ticket and description (got %s)" % walk.edits(window)[1:])
        t.check(any(c["class"] == "Static" and c["visible"] and c["text"] == "Last file" for c in view["controls"]),
                "the form shows the last-package link")
        caption_under_pointer(walk, window)
        width = window.dump()["window"][2]
        window.drive("release", str(width - 38), "15")
        t.check(wait_for(lambda: window.dump()["minimised"]), "the minimise mark minimises the window")
        window.drive("restore")
        wait_for(lambda: not window.dump()["minimised"])
        window.drive("release", str(width - 16), "15")
        walk.closes(window, "the close mark")
    finally:
        window.close()


def caption_under_pointer(walk, window):
    """The real pointer (xdotool on the test's display): over a caption mark the mark turns
    hot (orange) and the other stays cold (grey); outside the window both are cold again
    (WM_MOUSELEAVE). Pressed in the header away from the marks and moved, the pointer drags the
    window by its own travel."""
    t = walk.t
    left, top, width, _ = window.dump()["window"]
    marks = {"close": left + width - 26, "minimise": left + width - 48}

    def hot_marks(name):
        shot = t.screenshot("caption_" + name)
        return {mark for mark, x in marks.items() if any_hot(t.square_pixels(shot, x, top, 24))}

    for mark, x in (("close", left + width - 16), ("minimise", left + width - 38)):
        xdotool("mousemove", x, top + 15)
        t.check(wait_for(lambda: hot_marks(mark) == {mark}), "the pointer over the %s mark makes only it hot" % mark)
    xdotool("mousemove", left + width + 60, max(top - 60, 0))
    t.check(wait_for(lambda: hot_marks("outside") == set()), "the pointer outside the window leaves both marks cold")

    start = (left + 250, top + 25)
    travel = (-60, 45)
    moved = [left + travel[0], top + travel[1]]
    drag(start, travel)
    where = []
    if (not wait_for(lambda: where.append(window.dump()["window"][:2]) or where[-1] == moved)
            and where[-1] == [left, top] and user_input_walk.focused(walk, window) is None):
        # Wine moves a window by its header only when the press makes it the active window, and
        # while the package was made it may have lost the keyboard to another window (as
        # user_input_walk.tab_reaches_cancel found). A person clicks into it and drags again.
        print("the drag left the window, which had no keyboard focus, where it was: a click on its body")
        user_input_walk.body_focused(walk, window, "before the drag")
        drag(start, travel)
    if not wait_for(lambda: window.dump()["window"][:2] == moved):
        t.check(False, "dragging the header moves the window by the pointer's travel (%s, got %s, focus %s)"
                % (moved, window.dump()["window"][:2], user_input_walk.focused(walk, window)))


def drag(start, travel):
    """The real pointer pressed at START and moved by TRAVEL in three steps, then let go."""
    xdotool("mousemove", *start)
    xdotool("mousedown", "1")
    for step in (1, 2, 3):
        xdotool("mousemove", start[0] + travel[0] * step // 3, start[1] + travel[1] * step // 3)
    xdotool("mouseup", "1")


def any_hot(pixels):
    """Whether some pixel is of the hot mark's orange, RGB(255, 133, 0), or blended with the
    header: red well above blue, which the cold grey and the header never have."""
    return any(pixels[i] - pixels[i + 2] > 60 for i in range(0, len(pixels), 3))


def xdotool(*args):
    """The real pointer and keyboard on the test's display."""
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=setup_bounds.hang_bound(10))


def cancelled(walk):
    """The command line's address outranks "Support.ini"; Escape while the package is made
    cancels it, and so while the service holds the ticket's answer: the tool does not wait for
    the answer. Each cancelled package leaves no thread behind."""
    t = walk.t
    window = walk.open("-email", "walk@example.com")
    try:
        window.drive("key", ENTER)
        window.drive("wait-page", "1")
        t.check(walk.edits(window)[0] == "walk@example.com", "the argument outranks Support.ini")
        before = walk.settled_threads(window)
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage")
        zips = silent_e2e.zips_in(walk.packages)
        with walk.held_generation():
            window.drive("key", ENTER)
            window.drive("wait-page", "2")
            walk.escape_cancels(window, "while generating")
        ends_cancelled(walk, window, zips, latest, "cancelled while generating")
        walk.threads_return(window, before, "cancelled while generating")

        window.drive("key", BACKSPACE)
        window.drive("wait-page", "1")
        for name in ("held-ticket", "release-ticket"):
            if os.path.exists(os.path.join(walk.service.state, name)):
                os.unlink(os.path.join(walk.service.state, name))
        window.drive("set-edit", EMAIL, "scenario-hold@example.com")
        before = walk.threads(window)
        window.drive("key", ENTER)
        t.check(window.drive("wait-page", "3").returncode == 0, "Generate works again")
        walk.wait_held()
        walk.escape_cancels(window, "while the ticket's answer is held")
        # The answer now goes to nobody: the tool no longer waits for it.
        open(os.path.join(walk.service.state, "release-ticket"), "w").close()
        ends_cancelled(walk, window, zips, latest, "cancelled while uploading")
        walk.threads_return(window, before, "cancelled while uploading")
        window.drive("key", ENTER)
        walk.closes(window, "Enter on the result page finishes")
    finally:
        window.close()


def cancelled_upload(walk):
    """Escape while the package itself goes up: the service takes its body slowly (so the tool's
    writes go on for many seconds) and the tool stops between two of them. A large log of random
    bytes, which deflate cannot shrink, makes the body long enough."""
    t = walk.t
    write_random(walk.big_log, BIG_LOG_BYTES)
    window = walk.open("-email", "walk@example.com")
    try:
        window.drive("key", ENTER)
        window.drive("wait-page", "1")
        before = walk.settled_threads(window)
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage")
        zips = silent_e2e.zips_in(walk.packages)
        stored = os.listdir(os.path.join(walk.service.state, "packages"))
        window.drive("set-edit", EMAIL, "upload-trickle@example.com")
        stopped_uploads = walk.log_text().count(UPLOAD_CANCELLED)
        requests = len(walk.service.log("requests.log"))
        window.drive("key", ENTER)
        t.check(window.drive("wait-page", "3").returncode == 0, "the package with the large log goes up")
        walk.wait_held("body", 300)
        walk.escape_cancels(window, "while the body goes up")
        t.check(walk.log_text().count(UPLOAD_CANCELLED) == stopped_uploads + 1,
                "the upload's own loop saw the cancel between two writes")
        ends_cancelled(walk, window, zips, latest, "cancelled while the body goes up")
        walk.threads_return(window, before, "cancelled while the body goes up")

        def uploads():
            return [r for r in walk.service.log("requests.log")[requests:] if r["line"].startswith("POST /V1/PD/")]
        # The service notices the broken-off body once it has read what the buffers still held.
        t.check(wait_for(lambda: uploads(), 60) and [r["length"] for r in uploads()] == [None],
                "one upload, broken off and not tried again (got %s)" % uploads())
        t.check(os.listdir(os.path.join(walk.service.state, "packages")) == stored, "the service stored nothing")

        window.drive("key", BACKSPACE)
        window.drive("wait-page", "1")
        with walk.held_generation():
            window.drive("key", ENTER)
            t.check(window.drive("wait-page", "2").returncode == 0, "Generate works again")
            window.drive("key", ESCAPE)
            t.check(window.drive("wait-page", "6").returncode == 0, "and cancels again")
    finally:
        window.close()
        os.unlink(walk.big_log)


def write_random(path, size):
    """Seeded random bytes: the same file on every run."""
    generator = random.Random(20261212)
    with open(path, "wb") as file:
        file.write(generator.randbytes(size))


def ends_cancelled(walk, window, zips, latest, name):
    """Page 6 after a cancel: the cancelled package is never sent and is deleted (by its thread,
    which may end after the page came), so the page names no package (neither the earlier one of
    "LatestPackage" nor a File ID)."""
    t = walk.t
    view = walk.check_page(window, 6, name.replace(" ", "_"), buttons={"Finish", "Back"})
    t.check(walk.state(window).get("busy") == 0, "%s: the arrow is back" % name)
    paths = [c["text"] for c in view["controls"] if c["class"] == "Static" and c["visible"] and "\\" in c["text"]]
    t.check(not paths, "%s: no link to a package (got %s)" % (name, paths))
    painted = package_lines(walk, view, name.replace(" ", "_"))
    t.check(painted == {"folder": False, "file id": False, "thanks in one line": True},
            "%s: neither the folder sentence nor a File ID is painted, nor asked for (got %s)" % (name, painted))
    t.check(wait_for(lambda: silent_e2e.zips_in(walk.packages) == zips, 30), "%s: no zip is left" % name)
    t.check(silent_e2e.ini_value(walk.support_ini, "LatestPackage") == latest, "%s: LatestPackage is unchanged" % name)


LOWER = (242, 242, 242)  # the window's colour below the white band
ONE_LINE_ROWS = 16  # more pixel rows than a line of the body font takes
LONG_DESCRIPTION = " ".join("word%d" % n for n in range(200))[:980]
LONG_TICKET = "CASE-" + "7" * 295


def ink_rows(path, x, y, width, height, background):
    """The pixel rows of an area of a screenshot that hold anything but the background: where
    text is painted (its letters are never compared)."""
    data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "rgb:-"],
                          capture_output=True, check=True).stdout
    row = width * 3
    return sum(1 for r in range(height) if data[r * row:(r + 1) * row] != bytes(background) * width)


def package_lines(walk, view, name):
    """What the result page paints (painted_lines) in a new screenshot."""
    left, top = view["window"][:2]
    return painted_lines(walk.t, walk.t.screenshot("result_lines_" + name), left, top)


def painted_lines(t, path, left, top):
    """Whether the result page in the picture at PATH, the window's top left corner at (LEFT,
    TOP), paints its folder sentence (y 170) and its File ID (y 215), and whether its thanks in
    the band takes one line (it asks for no File ID) or more."""
    return {"folder": ink_rows(path, left + 10, top + 170, 200, 16, LOWER) > 0,
            "file id": ink_rows(path, left + 10, top + 215, 200, 16, LOWER) > 0,
            "thanks in one line": 0 < ink_rows(path, left + 90, top + 50, 300, 90, t.WHITE) <= ONE_LINE_ROWS}


def long_form_texts(walk):
    """A description of 980 characters and a ticket number of 300 (the boxes hold more than 259):
    the service gets the ticket number whole, and Back from the result page shows the
    description whole."""
    t = walk.t
    window = walk.open("-email", "walk@example.com")
    try:
        window.drive("key", ENTER)
        window.drive("wait-page", "1")
        since = len(walk.service.tickets())
        window.drive("set-edit", TICKET, LONG_TICKET)
        window.drive("set-edit", DESCRIPTION, LONG_DESCRIPTION)
        window.drive("key", ENTER)
        if not t.check(window.drive("wait-page", "5").returncode == 0, "the package with the long texts is sent"):
            walk.show_log()
        case_ids = [dict(ticket["pairs"]).get("case_id") for ticket in walk.service.tickets()[since:]]
        t.check(case_ids == [LONG_TICKET], "the ticket number reaches the service whole (got %s characters)"
                % [len(case_id or "") for case_id in case_ids])
        window.drive("key", BACKSPACE)
        window.drive("wait-page", "1")
        walk.check_page(window, 1, "form with long texts")
        edits = walk.edits(window)
        t.check(edits[1:] == [LONG_TICKET, LONG_DESCRIPTION],
                "Back shows ticket number and description whole (got %s characters)" % [len(e) for e in edits[1:]])
    finally:
        window.close()


def created_not_sent(walk):
    """Sending off ("AutoSend" 0): page 5 offers the package made, though nothing was sent: its
    path as the link, Copy, the folder sentence and its File ID; its thanks asks for no File ID
    that support never received."""
    t = walk.t
    autosend = silent_e2e.ini_value(walk.support_ini, "AutoSend")
    write_ini(walk.support_ini, "AutoSend", "0")
    window = walk.open("-email", "walk@example.com")
    try:
        window.drive("key", ENTER)
        window.drive("wait-page", "1")
        window.drive("key", ENTER)
        if not t.check(window.drive("wait-page", "5").returncode == 0, "the package is made"):
            walk.show_log()
        view = walk.check_page(window, 5, "created not sent")
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage") or ""
        t.check(latest and any(c["class"] == "Static" and c["visible"] and c["text"] == latest
                               for c in view["controls"]), "the page links the package made %r" % latest)
        painted = package_lines(walk, view, "created_not_sent")
        t.check(painted == {"folder": True, "file id": True, "thanks in one line": True},
                "the folder sentence and the File ID are painted, the thanks asks for no File ID (got %s)" % painted)
    finally:
        window.close()
        write_ini(walk.support_ini, "AutoSend", autosend or "1")


def write_ini(path, key, value):
    """Sets the key in section [Common] of "Support.ini", made in UTF-16 when missing."""
    if not os.path.exists(path):
        with open(path, "wb") as file:
            file.write("[Common]\r\n".encode("utf-16"))
    with open(path, "rb") as file:
        text = file.read().decode("utf-16")
    lines = [line for line in text.split("\r\n") if not line.lower().startswith(key.lower() + "=")]
    with open(path, "wb") as file:
        file.write("\r\n".join(lines).encode("utf-16"))
    silent_e2e.set_ini_value(path, key, value)


def run(context, caseloom, driver, env, prefix, service):
    walk = Walk(context, caseloom, driver, env, prefix, service)
    for each in (prefill_and_refusals, main_road, cancelled, cancelled_upload, held_ticket_walk.cancel_while_ticket_held,
                 long_form_texts, created_not_sent, user_input_walk.keys_and_unsaved_options,
                 user_input_walk.quick_second_enter, user_input_walk.enter_after_options,
                 user_input_walk.minimised_while_package_ends,
                 layout_walk.details_on_screen, layout_walk.language_keeps_results, layout_walk.small_screens,
                 session_end_walk.session_ends):
        if context.selected(each):
            each(walk)
