"""The user's session ends while the window makes or sends a package (page_walk.py's Walk drives
the window): the window is asked whether the session may end and answers "wait", the session ends
all the same, and the process is ended as soon as the window has handled that, as Windows does
(window_driver end-session):

- while the package's body goes up (the service takes it slowly until released, so the upload
  lasts however slow the machine; the package made whole, not sent): the zip is left whole and
  recorded as the latest package and as not sent, and the service has stored nothing;
- the next start's form says that package was not sent; then, while its package is packed (the
  system-information tool hangs, the zip is open): no zip is left, nor any staging, and
  "LatestPackage" is as it was."""
import os
import zipfile

import page_walk
import silent_e2e


def end_session(walk, window, name):
    """Ends the session as Windows does; whether the window asked it to wait and handled its end.
    What the package thread does then (an upload the service holds, a system-information tool
    that hangs) never ends by itself: a handler that returns at all did not wait for it. The
    handler's own bound is a few seconds, as the system waits no longer: the time it took is
    printed."""
    t = walk.t
    result = window.drive("end-session")
    answer = next(iter(t.records(result.stdout)), {})
    print("%s: the session's question answered %s, its end handled in %s ms"
          % (name, answer.get("query"), answer.get("handled_ms")))
    t.check(answer.get("query") == 0, "%s: the window asks the session to wait (got %s)" % (name, answer))
    t.check("handled_ms" in answer, "%s: the session's end is handled (got %s)" % (name, answer))
    t.check(walk.closes(window, name), "%s: the process is ended" % name)


def staging_left(walk):
    """What is left in the staging root. When the package thread is slower to stop than the
    session's end waits for, its marker keeps the root until the process ends: the root may stay,
    empty, until the next run."""
    root = os.path.join(walk.packages, "CaseloomTmp")
    return os.listdir(root) if os.path.isdir(root) else []


def ends_while_packing(walk, prefix, unsent_latest):
    """The form first, as the next start shows it after the upload's end: it links the package
    left there and says it was not sent (when that run left one)."""
    t = walk.t
    pid_file = os.path.join(prefix, "drive_c", "msinfo32-session.pid")
    if os.path.exists(pid_file):
        os.unlink(pid_file)
    latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage")
    zips = silent_e2e.zips_in(walk.packages)
    window = t.Window(walk.caseloom, walk.driver, dict(walk.env, CASELOOM_FAKE_MSINFO_HANG="C:\\msinfo32-session.pid"),
                      "-email", "walk@example.com")
    try:
        t.check(window.drive("wait-checks").returncode == 0, "packing: the checks end")
        window.drive("key", page_walk.ENTER)
        window.drive("wait-page", "1")
        if unsent_latest:
            view = walk.check_page(window, 1, "form after the session's end")
            t.check(any(c["class"] == "Static" and c["visible"] and c["text"] == "Last file" for c in view["controls"]),
                    "the next start's form links the package left")
            t.check(walk.state(window).get("unsent") == 1, "the next start's form says it was not sent (got %s)"
                    % walk.state(window))
        window.drive("key", page_walk.ENTER)
        # No event reaches this script from inside the prefix: the tool's id file tells.
        t.check(page_walk.wait_for(lambda: os.path.exists(pid_file), 240), "packing: the system-information tool hangs")
        # The zip takes its package name only once it is whole: while packing it is the run's
        # unfinished zip beside its staging folder.
        t.check(silent_e2e.zips_in(walk.packages) == zips and any(name.endswith(".partial") for name in staging_left(walk)),
                "packing: the package's zip is being written under its unfinished name (got %s)" % staging_left(walk))
        end_session(walk, window, "packing")
    finally:
        window.close()
    t.check(silent_e2e.zips_in(walk.packages) == zips, "packing: no zip is left (got %s, before %s)"
            % (silent_e2e.zips_in(walk.packages), zips))
    t.check(not staging_left(walk), "packing: no staging is left (%s)" % staging_left(walk))
    t.check(silent_e2e.ini_value(walk.support_ini, "LatestPackage") == latest, "packing: LatestPackage is as it was")
    if silent_e2e.prefix_processes(prefix, "msinfo32"):
        silent_e2e.run(["wine", "taskkill", "/f", "/im", "msinfo32.exe"], walk.env)


def ends_while_uploading(walk):
    """The package left, or None."""
    t = walk.t
    zips = silent_e2e.zips_in(walk.packages)
    stored = os.listdir(os.path.join(walk.service.state, "packages"))
    with walk.held_body():
        window = walk.open("-email", page_walk.HELD_BODY_ADDRESS)
        try:
            window.drive("key", page_walk.ENTER)
            window.drive("wait-page", "1")
            window.drive("key", page_walk.ENTER)
            t.check(window.drive("wait-page", "3").returncode == 0, "uploading: the package goes up")
            walk.wait_held("body", 300)
            end_session(walk, window, "uploading")
        finally:
            window.close()
    made = [name for name in silent_e2e.zips_in(walk.packages) if name not in zips]
    if not t.check(len(made) == 1, "uploading: the package made is left (got %s)" % made):
        return None
    path = os.path.join(walk.packages, made[0])
    with zipfile.ZipFile(path) as archive:
        t.check(archive.testzip() is None and "Support.log" in archive.namelist(), "uploading: the zip left is whole")
    latest = silent_e2e.ini_value(walk.support_ini, "LatestPackage") or ""
    t.check(latest.endswith("\\" + made[0]), "uploading: LatestPackage names it (got %r)" % latest)
    t.check(silent_e2e.ini_value(walk.support_ini, "UnsentPackage") == latest,
            "uploading: it is recorded as not sent (got %r)" % silent_e2e.ini_value(walk.support_ini, "UnsentPackage"))
    t.check(not staging_left(walk), "uploading: no staging is left")
    t.check(os.listdir(os.path.join(walk.service.state, "packages")) == stored, "uploading: the service stored nothing")
    return path


def session_ends(walk):
    left = ends_while_uploading(walk)
    ends_while_packing(walk, walk.prefix, left is not None)
    if left is not None:
        os.unlink(left)
