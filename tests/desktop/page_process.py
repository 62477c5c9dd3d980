"""The page's process, killed from outside, in the real app with its probe
page: a window whose page stopped again and whose message was closed goes to
the tray, and the tray's "Open Vexlo" and a second launch bring it back with
its page; a page process killed again the moment it starts (or a second
later) leaves the app running, or ending in order, every time.

Run by desktop_xvfb.py, whose desktop it uses.
"""
import os
import signal
import subprocess
import time

from harness import ProbeApp, wait_for
import xdisplay  # found through harness, which puts tests/support on the path


def web_processes(app):
    """The app's web processes (its pages')."""
    return xdisplay.web_processes(app.proc.pid)


def let_go_on(pids):
    """Lets the stopped processes `pids` go on (those still there)."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGCONT)
        except OSError:
            pass


def message(app):
    """The id of the visible message over the app's window, or None."""
    r = app.desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Vexlo$")
    for wid in r.stdout.split():
        if wid != app.window() and "_NET_WM_WINDOW_TYPE_DIALOG" in app.desktop.run(
                "xprop", "-id", wid, "_NET_WM_WINDOW_TYPE").stdout:
            return wid
    return None


def page_out(app):
    return os.path.join(app.data, "local", "probe-out.json")


def kill_page(app):
    """Kills the page's process; the page's output is removed first, so that its next "ready" is a new page's."""
    pids = web_processes(app)
    assert len(pids) == 1, pids
    os.remove(page_out(app))
    os.kill(pids[0], signal.SIGKILL)
    wait_for("the page's process to end", lambda: pids[0] not in web_processes(app), timeout=20)


def kill_until_the_message(app, reloaded_before):
    """Kills the page's process until the message comes up over the window; the message's window. The program puts
    it up only for a page that ends again within 30 s of its last reload, which began no earlier than
    `reloaded_before` (the monotonic time before what reloaded it): a loaded machine may take longer to show the
    page, which then comes back by itself, and must have ended 30 s or more after that reload; it is killed again."""
    while True:
        killed = time.monotonic()
        kill_page(app)
        found = wait_for("the message, or the page loaded again by itself",
                         lambda: message(app) or ((o := app.out()) and o.get("ready") and "page"), timeout=120, step=0.1)
        if found != "page":
            return found
        assert time.monotonic() - reloaded_before >= 30, "ended again soon, no message"
        reloaded_before = killed


def answer_message(app, keys):
    dialog = wait_for("the message", lambda: message(app), timeout=30, step=0.1)
    app.desktop.run("xdotool", "windowactivate", "--sync", dialog)
    app.desktop.run("xdotool", "key", keys)
    wait_for("the message to close", lambda: message(app) is None, timeout=20, step=0.1)


def test_a_window_without_its_page_comes_back(desktop):
    shots = desktop.shots
    desktop.start_watcher()
    app = ProbeApp(desktop, shell={"hotkey": None})
    launcher = os.path.join(desktop.build, "vexlo")
    try:
        app.wait_ready()
        app.wait_state("active")
        # Once: loaded again by itself. Again right after: the message; closed, the window goes to the tray.
        reloaded_before = time.monotonic()
        kill_page(app)
        app.wait_ready()
        for n, back in enumerate(("tray", "second launch")):
            dialog = kill_until_the_message(app, reloaded_before)
            if shots and n == 0:
                desktop.run("import", "-window", dialog, os.path.join(shots, "page-stopped-message-close.png"))
            answer_message(app, "Escape")
            app.wait_state("hidden")
            assert app.alive() and web_processes(app) == []
            reloaded_before = time.monotonic()
            if back == "tray":
                app.tray_click("Open Vexlo")
            else:
                r = subprocess.run([launcher], env=app.env, capture_output=True, text=True, timeout=60)
                assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
            app.wait_state("active")
            app.wait_ready()
            assert len(web_processes(app)) == 1, back
        if shots:
            desktop.run("import", "-window", app.window(), os.path.join(shots, "page-back-after-close.png"))
        app.tray_click("Quit")
        assert app.wait_exit() == 0
    finally:
        app.kill()
        desktop.stop_watcher()


# The timings of the second kill: the moment the new page's process appears, and a second after.
TIMINGS = (("at once", 0.0), ("a second later", 1.0))
ROUNDS = 20


def kill_when_it_starts(app, before, delay):
    """Kills the page's process that is not among `before` the moment it appears, or `delay` s later; False when
    none came (the app ended)."""
    new = wait_for("a new page process", lambda: [p for p in web_processes(app) if p not in before] or
                   (not app.alive() and ["ended"]), timeout=30, step=0.002)
    if new == ["ended"]:
        return False
    if delay:
        time.sleep(delay)
    for pid in new:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return True


def test_a_page_process_killed_as_it_starts_leaves_the_app_running_or_ending_in_order(desktop):
    for name, delay in TIMINGS:
        app = ProbeApp(desktop, shell={"hotkey": None})
        ended = 0
        try:
            app.wait_ready()
            for round_ in range(ROUNDS):
                if not app.alive():
                    # Ended in order: the quit's exit code, and the reason on standard error.
                    assert app.wait_exit() == 0, (name, round_)
                    assert "the web view stopped on an error of its own" in app.log_text(), app.log_text()[-2000:]
                    ended += 1
                    app = ProbeApp(desktop, shell={"hotkey": None})
                    app.wait_ready()
                before = web_processes(app)
                if message(app):
                    answer_message(app, "Return")  # "Load again"
                else:
                    for pid in before:
                        os.kill(pid, signal.SIGKILL)
                if not kill_when_it_starts(app, before, delay):
                    continue
                # Running with the message up (the loop guard), or ended in order.
                wait_for(f"the message or the end ({name}, round {round_})",
                         lambda: message(app) or not app.alive(), timeout=30, step=0.05)
            if message(app):
                answer_message(app, "Escape")  # closed without a tray: the program quits
            assert app.wait_exit(timeout=30) == 0, name
            print(f"note: page process killed {name} as it started, {ROUNDS} times: the app ended in order {ended} "
                  "time(s) and kept running the others")
        finally:
            app.kill()


def run_tree(app, mark):
    """Starts a command of two sleeps marked `mark` through the page and waits for its tree."""
    project = os.path.join(app.home, "project")
    os.makedirs(project, exist_ok=True)
    key = app.ok("project_open", {"path": project})["key"]
    app.send("tool_run_command", {"project": key, "id": f"run-{mark}", "command": f"sleep {mark}1 & sleep {mark}2",
                                  "timeoutSecs": 600, "onOutput": {"__channel": 900}})
    wait_for("the command's tree", lambda: len(xdisplay.processes_marked(mark)) >= 2, timeout=30)


def thread_named(app, name):
    task = f"/proc/{app.proc.pid}/task"
    for tid in os.listdir(task):
        with open(f"{task}/{tid}/comm") as f:
            if f.read().strip() == name:
                return int(tid)
    return None


def tgkill(pid, tid, sig):
    import ctypes
    ctypes.CDLL(None, use_errno=True).syscall(234, pid, tid, sig)  # SYS_tgkill on x86-64


def test_a_trap_ends_the_app_within_its_bound_whatever_the_trapped_thread_holds(desktop):
    """SIGTRAP (a library's fatal error) stops a thread where it is: one that holds what the program's end needs
    (here standard error's lock; at start-up, the loader's, seen), or the thread that hears the signals. The app
    still ends, with 0, within the bound of such an end, and nothing it started is left."""
    def holding_output(app):
        app.proc.stdin.write(b"trap-holding-output\n")
        app.proc.stdin.flush()

    def on_the_signal_thread(app):
        tid = thread_named(app, "vexlo-signals")
        assert tid, "no thread hears the signals"
        tgkill(app.proc.pid, tid, signal.SIGTRAP)

    for n, (name, trap) in enumerate((("a thread holding standard error", holding_output),
                                      ("the thread that hears the signals", on_the_signal_thread))):
        mark = 48150 + n
        app = ProbeApp(desktop, shell={"hotkey": None})
        try:
            app.wait_ready()
            run_tree(app, mark)
            trap(app)
            try:
                code = app.wait_exit(timeout=10)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"{name}: the app did not end") from None
            assert code == 0, (name, code)
            assert wait_for("the command's end", lambda: not xdisplay.processes_marked(mark), timeout=10), name
        finally:
            app.kill()
