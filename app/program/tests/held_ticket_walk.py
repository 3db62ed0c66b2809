"""The service takes the ticket and never answers it (page_walk.py's Walk drives the window):

- Escape while the answer is awaited: page 6, no zip left, "LatestPackage" kept;
- the close mark while the answer is awaited: the process ends; the end of the program waits at
  most 10 s for the package thread (the time it took is printed).

Under Wine nothing ends WinHTTP's wait for an answer before the answer or the request's own bound
for it, which lies beyond every wait of the walk (first_page_e2e.ANSWER_SECONDS): the page and the
process's end came before it, so the window waited for neither."""
import os
import time

import page_walk
import silent_e2e

HELD_ADDRESS = "scenario-hold@example.com"


def hold_next_ticket(walk):
    """Forgets earlier holds and releases, so the next ticket is held and never released."""
    for name in ("held-ticket", "release-ticket"):
        path = os.path.join(walk.service.state, name)
        if os.path.exists(path):
            os.unlink(path)


def start_held_package(walk, window):
    hold_next_ticket(walk)
    window.drive("key", page_walk.ENTER)
    if not walk.t.check(window.drive("wait-page", "3").returncode == 0, "the package goes up"):
        walk.show_log()
    walk.wait_held()


def cancel_while_ticket_held(walk):
    t = walk.t
    window = walk.open("-email", HELD_ADDRESS)
    try:
        window.drive("key", page_walk.ENTER)
        window.drive("wait-page", "1")
        latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage")
        zips = silent_e2e.zips_in(walk.packages)
        start_held_package(walk, window)
        walk.escape_cancels(window, "while the ticket is held")
        page_walk.ends_cancelled(walk, window, zips, latest, "cancelled while the ticket is held")

        window.drive("key", page_walk.BACKSPACE)
        window.drive("wait-page", "1")
        start_held_package(walk, window)
        width = window.dump()["window"][2]
        # Counted once the driver has clicked: its own start takes seconds under emulation.
        window.drive("release", str(width - 16), "15")
        pressed = time.monotonic()
        ended = walk.closes(window, "the close mark while the ticket is held")
        print("closed while the ticket is held: the process ended after %.1f s" % (time.monotonic() - pressed))
        t.check(ended, "closed while the ticket is held: the process ends")
    finally:
        window.close()
