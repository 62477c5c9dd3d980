"""The quit's promises, in the real app with its probe page and a stand-in
session manager on the desktop's bus: the whole quit within its 4 s with a
page that never answers and a manager that never answers; the grace period
counted in the program's running time (a stop of the program is not), and
the end's own reserve kept after a stop that no grace period found; a
manager slow to answer the registration, and one that ends the session right
after answering it, are heard; the manager's Stop runs the quit; a SIGTERM in
the first moments of a start ends it in order. And a quit during a restore:
the next start tells how many chats came back.

Run by desktop_xvfb.py, whose desktop it uses.
"""
import fcntl
import json
import os
import queue
import re
import signal
import subprocess
import threading
import time

from harness import IDENT, ProbeApp, wait_for
from page_process import let_go_on, web_processes


class Manager:
    """vexlo-desktop-fixture's stand-in session manager, with its options."""

    def __init__(self, desktop, *options):
        self.proc = subprocess.Popen([desktop.fixture, "session", *options], env=desktop.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.strip()) for line in self.proc.stdout], daemon=True).start()
        assert self.next_line() == "ready"

    def next_line(self, timeout=30):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return ""

    def wait_line(self, prefix, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            line = self.next_line(max(0.1, end - time.monotonic()))
            if line.startswith(prefix):
                return line
        raise AssertionError(f"the manager never printed {prefix!r}")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def with_manager(desktop, options, row):
    manager = Manager(desktop, *options)
    app = ProbeApp(desktop, shell={"hotkey": None})
    try:
        # Ended as soon as it registers, the program may end before its page is ready.
        if row is not ended_right_after_registration:
            app.wait_ready()
        row(app, manager)
    finally:
        app.kill()
        manager.close()


def silent_manager_and_stopped_page(app, manager):
    manager.wait_line(f"registered {IDENT}")
    pages = web_processes(app)
    for pid in pages:
        os.kill(pid, signal.SIGSTOP)
    try:
        manager.send(f"end {IDENT}")
        assert app.wait_exit(timeout=60) == 0
        # Nothing answered: the quit's own bound ended it.
        assert app.quit_end() == "its bound", app.quit_end()
        manager.wait_line("answered true", timeout=60)
    finally:
        let_go_on(pages)


def stopped_during_the_quit(app, manager):
    asked = time.monotonic()
    os.kill(app.proc.pid, signal.SIGTERM)
    time.sleep(0.3)
    os.kill(app.proc.pid, signal.SIGSTOP)
    ran = time.monotonic() - asked  # at most this much of the grace period went before the stop
    time.sleep(6)
    os.kill(app.proc.pid, signal.SIGCONT)
    resumed = time.monotonic()
    # The grace period (3.5 s) counts the program's running time: at least 3.5 s - ran of it are left (less the look
    # that found the program stopped, counted as 0.05 s).
    left = 3.5 - ran - 0.1
    time.sleep(max(0.0, left / 2))
    alive = app.alive()
    looked = time.monotonic() - resumed
    assert alive or looked >= left, f"the quit ended at once after the stop ({looked:.2f} s after it, {left:.2f} s left)"
    assert app.wait_exit(timeout=60) == 0
    assert app.quit_end() == "its bound", app.quit_end()


def stopped_while_the_pages_quit_waits_for_a_restore(app, manager, answered_after=False, by_signal=False):
    """The page quits by itself while a restore waits for its bucket (another program holds it), and the program is
    stopped past the quit's bound: no grace period found the stop, and the end still has its reserve, where it ended
    the process at once at its last moment. The quit's wait counts the program's running time: a restore that
    answers once the program goes on (`answered_after`) is waited for, where the wait ended as the program went on;
    so too when the page's quit answers the program's (`by_signal`), whose grace period finds the stop."""
    bucket = os.path.join(app.data, "sessions", "b1")
    os.makedirs(bucket, exist_ok=True)
    with open(os.path.join(bucket, "index.lock"), "a+") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        fcntl.lockf(held, fcntl.LOCK_EX)
        app.send("sessions_restore", {"bucket": "b1", "sessions": [{"id": "r1", "meta": {}, "data": {"title": "r"}}]})
        time.sleep(0.5)  # into its wait for the bucket (a stop before it would prove nothing, though it passes)
        if by_signal:
            assert app.ok("probe.answerQuit") is True
            os.kill(app.proc.pid, signal.SIGTERM)
            wait_for("the page told to quit", lambda: app.events() == ["quit"], timeout=30)
        else:
            app.send("shell_quit")
        time.sleep(0.5)
        os.kill(app.proc.pid, signal.SIGSTOP)
        time.sleep(5)
        os.kill(app.proc.pid, signal.SIGCONT)
        if not answered_after:
            assert app.wait_exit(timeout=60) == 0
    if answered_after:
        assert app.wait_exit(timeout=60) == 0
        assert app.quit_end() == "the page finished", app.quit_end()
        return
    assert app.quit_end() == "its bound", app.quit_end()
    assert "the quit ended: the end's bound" not in app.log_text(), app.log_text()[-2000:]


def stopped_then_the_restore_answers(app, manager):
    stopped_while_the_pages_quit_waits_for_a_restore(app, manager, answered_after=True)


def stopped_in_a_signals_quit_then_the_restore_answers(app, manager):
    stopped_while_the_pages_quit_waits_for_a_restore(app, manager, answered_after=True, by_signal=True)


def slow_registration(app, manager):
    manager.wait_line(f"registered {IDENT}")  # asked; answered 12 s later
    time.sleep(13)
    manager.send(f"end {IDENT}")
    assert app.wait_exit(timeout=60) == 0, "the session's end was not heard"
    # The page was told and never answered: the quit's own bound ended it.
    assert app.quit_end() == "its bound", app.quit_end()


def ended_right_after_registration(app, manager):
    manager.wait_line(f"registered {IDENT}")
    assert app.wait_exit(timeout=30) == 0, "the session's end was not heard"


def stop(app, manager):
    manager.wait_line(f"registered {IDENT}")
    assert app.ok("probe.answerQuit") is True
    manager.send(f"stop {IDENT}")
    assert app.wait_exit(timeout=60) == 0
    assert app.events() == ["quit"], app.events()
    assert app.quit_end() == "the page finished", "ended by the page, not by the grace period"


ROWS = (
    ("a page that never answers and a manager that never answers: the quit's bound ends it", ("--silent",),
     silent_manager_and_stopped_page),
    ("the program stopped 6 s during its quit: the grace period counts its running time", (), stopped_during_the_quit),
    ("the program stopped past the quit's bound while the page's quit waits for a restore: the end keeps its reserve",
     (), stopped_while_the_pages_quit_waits_for_a_restore),
    ("the program stopped during the page's own quit, its restore answering once it goes on: the wait counts its "
     "running time", (), stopped_then_the_restore_answers),
    ("the program stopped as the page answers a SIGTERM's quit, its restore answering once it goes on: the wait "
     "counts its running time", (), stopped_in_a_signals_quit_then_the_restore_answers),
    ("a manager that answers the registration after 12 s", ("--register-delay", "12000"), slow_registration),
    ("a manager that ends the session right after answering the registration", ("--end-on-register",),
     ended_right_after_registration),
    ("the manager's Stop runs the quit", (), stop),
)


def test_the_quit_keeps_its_promises(desktop):
    failed = []
    for name, options, row in ROWS:
        t0 = time.monotonic()
        try:
            with_manager(desktop, options, row)
        except Exception as error:  # noqa: BLE001 (a row's time-out too)
            failed.append(f"{name}: {error!r}")
            print(f"note: {name}: FAILED: {error}")
            continue
        print(f"note: {name}: ok ({time.monotonic() - t0:.1f} s)")
    assert not failed, failed


def test_a_termination_signal_as_the_program_starts_ends_it_in_order(desktop):
    """SIGTERM to the program users start, at moments of its first 0.2 s once it runs its own code (it holds the
    signal from its first step, until the app it becomes hears it): the app ends in order with 0."""
    launcher = os.path.join(desktop.build, "vexlo")

    def holds_termination(pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                blocked = next(line for line in f if line.startswith("SigBlk:")).split()[1]
            return int(blocked, 16) & (1 << (signal.SIGTERM - 1)) != 0
        except (OSError, StopIteration):
            return False

    for delay in (0.0, 0.02, 0.05, 0.1, 0.15, 0.2):
        home = os.path.join(desktop.dir, f"early-{delay}")
        env = dict(desktop.env, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), HOME=os.path.join(home, "home"))
        os.makedirs(env["HOME"], exist_ok=True)
        proc = subprocess.Popen([launcher], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            wait_for("the launcher's first step", lambda: holds_termination(proc.pid), timeout=30, step=0.001)
            time.sleep(delay)
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 0, (delay, proc.returncode)
        finally:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass


# Stops the launcher (the program named "vexlo") where its hand-over first opens the runtime folder's lock, so that a
# signal reaches it there and nowhere else; the app it becomes goes on unstopped.
STOP_AT_THE_LOCK = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int stop_once(const char* path) {
  static int stopped;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (stopped || n < 6 || strcmp(path, "instance.lock") != 0) return 0;
  exe[n] = 0;
  if (strcmp(exe + n - 6, "/vexlo") != 0) return 0;
  stopped = 1;
  return raise(SIGSTOP);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = va_arg(ap, mode_t);
  va_end(ap);
  stop_once(path);
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  return real(dir, path, flags, mode);
}
"""


def test_a_termination_signal_during_the_launchers_hand_over_ends_it_in_order(desktop):
    """SIGTERM while the program users start looks for a running instance, before it becomes the app (on a loaded
    machine, the first tens of milliseconds): held for the app it becomes, which ends in order with 0, leaving
    nothing running."""
    source = os.path.join(desktop.dir, "stop_at_the_lock.c")
    shim = os.path.join(desktop.dir, "stop_at_the_lock.so")
    with open(source, "w") as f:
        f.write(STOP_AT_THE_LOCK)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    home = os.path.join(desktop.dir, "hand-over")
    env = dict(desktop.env, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), HOME=os.path.join(home, "home"), LD_PRELOAD=shim)
    os.makedirs(env["HOME"], exist_ok=True)

    def state(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    proc = subprocess.Popen([os.path.join(desktop.build, "vexlo")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for("the launcher stopped in its hand-over", lambda: state(proc.pid) == "T", timeout=30, step=0.01)
        assert os.readlink(f"/proc/{proc.pid}/exe").endswith("/vexlo")
        proc.send_signal(signal.SIGTERM)
        proc.send_signal(signal.SIGCONT)
        assert proc.wait(timeout=60) == 0, proc.returncode
        # The keeper of the app's memory lets go of it once the app is gone, and ends by itself.
        left = lambda: subprocess.run(["pgrep", "-s", str(proc.pid)], capture_output=True, text=True).stdout.split()
        wait_for("nothing of the app left", lambda: not left(), timeout=20)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass


def test_a_launch_waiting_for_a_silent_instance_ends_when_asked(desktop):
    """A second launch waits (up to 8 s) for a running instance that does not take it, here a stopped one: Ctrl+C
    or SIGTERM ends that launch at once, as it has become nothing yet that could save."""
    launcher = os.path.join(desktop.build, "vexlo")
    app = ProbeApp(desktop, shell={"hotkey": None})
    try:
        app.wait_ready()
        os.kill(app.proc.pid, signal.SIGSTOP)
        try:
            for sig in (signal.SIGINT, signal.SIGTERM):
                # As from a terminal: started from a background job, the launch would inherit SIGINT ignored.
                started = time.monotonic()
                launch = subprocess.Popen([launcher, "vexlo://chat/new"], env=app.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True,
                                          preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                try:
                    time.sleep(0.5)
                    assert launch.poll() is None, "the launch did not wait"
                    launch.send_signal(sig)
                    assert launch.wait(timeout=60) == -sig, (sig, launch.returncode)
                    # Its wait, begun after it was started, could not have ended before 8 s had passed since.
                    took = time.monotonic() - started
                    assert took < 8, f"{sig.name} ended the waiting launch only {took:.1f} s after it started"
                finally:
                    if launch.poll() is None:
                        launch.kill()
                        launch.wait()
        finally:
            os.kill(app.proc.pid, signal.SIGCONT)
        os.kill(app.proc.pid, signal.SIGTERM)
        assert app.wait_exit() == 0
    finally:
        app.kill()

def test_signals_sent_together_let_the_page_save(desktop):
    """The system sends several termination signals for one request: a closed terminal's hang-up reaches its
    foreground job from the shell and again as the shell ends, a session's end sends SIGTERM and SIGHUP at once. They
    are one quit, which the page finishes; they never end the app as a user insisting would."""
    for together in ((signal.SIGHUP, signal.SIGHUP), (signal.SIGTERM, signal.SIGHUP)):
        app = ProbeApp(desktop, shell={"hotkey": None})
        try:
            app.wait_ready()
            assert app.ok("probe.answerQuit") is True
            for sig in together:
                os.kill(app.proc.pid, sig)
            assert app.wait_exit(timeout=60) == 0
            assert app.quit_end() == "the page finished", (together, app.quit_end())
        finally:
            app.kill()


def test_no_page_process_outlives_the_app(desktop):
    """A page that does not hear the program end (busy in its script or, here, stopped) ends with it: once the app
    has ended, none of the web view's processes is left."""
    app = ProbeApp(desktop, shell={"hotkey": None})
    try:
        app.wait_ready()
        pages = web_processes(app)
        assert pages, "no page process"
        for pid in pages:
            os.kill(pid, signal.SIGSTOP)
        os.kill(app.proc.pid, signal.SIGTERM)
        assert app.wait_exit(timeout=30) == 0
        assert wait_for("the page processes gone", lambda: not web_processes(app), timeout=20), web_processes(app)
    finally:
        for pid in web_processes(app):
            os.kill(pid, signal.SIGKILL)
        app.kill()


def chat(n):
    doc = {"id": f"r{n}", "mode": "chat", "title": f"chat {n}", "createdAt": 1, "updatedAt": 1 + n,
           "turns": [{"id": f"t{n}", "prompt": "hello " * 200, "startedAt": 1, "status": "done", "blocks": [
               {"type": "text", "id": f"x{n}", "text": "reply " * 400}], "credits": 0, "changes": [], "kind": "normal"}],
           "api": [], "todos": [], "pendingNotes": []}
    return {"id": doc["id"], "meta": {"id": doc["id"], "title": doc["title"], "mode": "chat", "createdAt": 1,
                                      "updatedAt": doc["updatedAt"], "turnCount": 1}, "data": doc}


def test_a_quit_during_a_restore_is_told_at_the_next_start(desktop):
    """A restore of 2,500 chats in calls (of 300 here), as the page sends them, and SIGTERM while the first is
    written: the quit waits for it (within its bound) and starts no other; the next start leaves the page the count
    of the chats that came back, the whole restore's total beside it."""
    total, bucket = 2500, "urestoretest-chat"
    app = ProbeApp(desktop, shell={"hotkey": None})
    home = app.home
    try:
        app.wait_ready()
        assert app.ok("probe.answerQuit") is True
        first = app.send("sessions_restore", {"bucket": bucket, "sessions": [chat(n) for n in range(300)],
                                              "whole": {"total": total, "done": 0, "last": False}})
        index_written = os.path.join(app.data, "sessions", bucket, "index.restore")
        wait_for("the restore under way", lambda: os.path.exists(index_written), timeout=30, step=0.01)
        os.kill(app.proc.pid, signal.SIGTERM)
        assert app.wait_exit(timeout=60) == 0
        results = (app.out() or {}).get("results", {})
        assert first not in results or results[first]["ok"], results.get(first)
    finally:
        app.kill()
    os.remove(os.path.join(app.data, "local", "probe-out.json"))
    again = ProbeApp(desktop, shell={"hotkey": None}, home=home)
    try:
        again.wait_ready()
        listed = again.ok("sessions_list", {"bucket": bucket})
        told = again.ok("local_doc_read", {"key": "restore-cut"})
        assert told == {"total": total, "restored": len(listed)}, (told, len(listed))
        assert len(listed) == 300, f"the quit cut the call under way: {len(listed)} of its 300 chats came back"
        print(f"note: SIGTERM during a restore of {total} chats: {len(listed)} came back, and the next start says so")
        os.kill(again.proc.pid, signal.SIGTERM)
        assert again.wait_exit() == 0
    finally:
        again.kill()
    the_cut_restore_stays_on_the_page_until_closed(desktop, home, {"total": total, "restored": len(listed)})


def the_cut_restore_stays_on_the_page_until_closed(desktop, home, count):
    """The real page tells the count in a notice drawn with the page, which stays, and the count with it, until the
    user closes it."""
    with open(os.path.join(home, "data", IDENT, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True}, f)
    told = lambda: read_local(home, "restore-cut")
    app = ProbeApp(desktop, binary=os.path.join(desktop.build, "vexlo"), shell={"hotkey": None}, home=home)
    try:
        app.wait_state("active", timeout=60)
        assert wait_for("the notice drawn", lambda: told() == {**count, "shown": True}, timeout=60, step=0.1)
        if desktop.shots:
            desktop.run("import", "-window", app.window(), os.path.join(desktop.shots, "desktop-cut-restore-notice.png"))
        # Still there well after a toast's time has passed: it waits for the user.
        time.sleep(6)
        assert told() == {**count, "shown": True}, told()
        # Its close button, at the top right of the first toast (16 px from the window's edge, 56 px from its top).
        width = int(re.search(r"Width:\s+(\d+)", desktop.run("xwininfo", "-id", app.window()).stdout).group(1))
        desktop.run("xdotool", "mousemove", "--window", app.window(), str(width - 16 - 14 - 7), "73", "click", "1")
        wait_for("the count gone with the close", lambda: told() is None, timeout=30, step=0.1)
        os.kill(app.proc.pid, signal.SIGTERM)
        assert app.wait_exit() == 0
    finally:
        app.kill()


def read_local(home, key):
    """A local document as stored; "absent" when there is none."""
    try:
        with open(os.path.join(home, "data", IDENT, "local", f"{key}.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return "absent"
