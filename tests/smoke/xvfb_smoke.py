#!/usr/bin/env python3
"""Smoke tests of the real app under Xvfb: the window appears with the page,
its geometry survives a restart, --minimized keeps it hidden, SIGTERM ends
it with exit code 0 and no process left behind, a start that cannot set up
says why in a dialog, a data folder it cannot write keeps the chat on screen
and says why, and a page whose process ended is loaded again.

Also runs the web-view host's own test program on the same display.

Usage: xvfb_smoke.py <build folder> [screenshot folder]
Prints "suite-result: P F" as its last line.
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from xdisplay import OwnHome, quit_end, session_processes, start_xvfb, wait_for, window_env  # noqa: E402
from xdisplay import termination_signals_at_their_defaults  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
# The program users start (the launcher) and the app it becomes when none runs.
BINARY = os.path.join(BUILD, "vexlo")
APP_BINARY = os.path.join(BUILD, "vexlo-app")
SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="vexlo-shots-")
IDENT = "app.vexlo.desktop"


class Display:
    def __init__(self):
        self.proc, self.name = start_xvfb()

    def run(self, *args):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(list(args), env=env, capture_output=True, text=True)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def end_session(proc):
    """Kills every process of the session that `proc` leads and waits until none is left."""
    for pid in session_processes(proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    proc.wait(timeout=30)
    wait_for("the session's processes to end", lambda: not session_processes(proc.pid), timeout=30)


def window_info(display, *which):
    """(x, y, width, height, viewable, id) of the window xwininfo picks with `which`, or None."""
    r = display.run("xwininfo", *which)
    if r.returncode != 0:
        return None
    get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", r.stdout).group(1))
    viewable = "IsViewable" in r.stdout
    wid = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout).group(1)
    return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"), viewable, wid)


class App:
    """One run of the app with its own XDG folders, in a session of its own."""

    def __init__(self, display, home, *args, env=None, wrapper=(), binary=BINARY):
        self.display = display
        self.home = home
        env = window_env(display.name, home, **(env or {}))
        self.log_path = os.path.join(home, "app.log")
        self.log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([*wrapper, binary, *args], env=env, stdout=self.log, stderr=self.log,
                                     start_new_session=True, preexec_fn=termination_signals_at_their_defaults)
        self.sid = self.proc.pid

    def quit_end(self):
        """How this run's quit ended the program, as it wrote to its log; None without such a line."""
        return quit_end(self.log_path, self.log_start)

    def window(self):
        """(x, y, width, height, viewable, id) of window "Vexlo", or None."""
        return window_info(self.display, "-name", "Vexlo")

    def wait_mapped(self, timeout=60):
        return wait_for("window Vexlo to be mapped", lambda: (w := self.window()) and w[4] and w, timeout)

    def session_processes(self):
        """Live (not zombie) processes of the app's session."""
        return session_processes(self.sid)

    def terminate(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        code = self.proc.wait(timeout=30)
        left = []
        try:
            wait_for("the app's processes to end", lambda: not (left := self.session_processes()), timeout=15)
        finally:
            for pid in self.session_processes():
                os.kill(pid, signal.SIGKILL)
        self.log.close()
        return code

    def kill(self):
        for pid in self.session_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.log.close()


def unique_colours(display, wid, path):
    r = display.run("import", "-window", wid, path)
    if r.returncode != 0:
        return 0
    r = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True)
    return int(r.stdout.strip() or 0) if r.returncode == 0 else 0


def booted(display, window, path):
    """True once the page shows what follows its start: the product name
    under the logo, drawn only after its first command came back through the
    web view's bridge."""
    if display.run("import", "-window", window[5], path).returncode != 0:
        return False
    cx, cy = window[2] // 2, window[3] // 2
    r = subprocess.run(["convert", path, "-crop", f"160x40+{cx - 80}+{cy + 8}", "+repage", "-format", "%k", "info:"],
                       capture_output=True, text=True)
    return r.returncode == 0 and int(r.stdout.strip() or 0) > 2


def state_file(home):
    return os.path.join(home, "config", IDENT, ".window-state.json")


def test_shows_the_page_and_exits_cleanly(display, home):
    app = App(display, home)
    try:
        w = app.wait_mapped()
        shot = os.path.join(SHOTS, "vexlo-window.png")
        # The page draws more than its background once it has booted.
        wait_for("the page to draw", lambda: unique_colours(display, w[5], shot) > 8, timeout=60, step=1)
        wait_for("the page to boot through the bridge", lambda: booted(display, w, shot), timeout=60, step=1)
        assert len(app.session_processes()) >= 2, "the web view runs in processes of its own"
    except BaseException:
        app.kill()
        raise
    code = app.terminate()
    assert code == 0, f"exit code {code}"
    with open(state_file(home)) as f:
        saved = json.load(f)["main"]
    assert (saved["width"], saved["height"]) == (1280, 820), saved


def test_geometry_comes_back_after_a_restart(display, home):
    app = App(display, home)
    try:
        w = app.wait_mapped()
        display.run("xdotool", "windowmove", w[5], "120", "90")
        display.run("xdotool", "windowsize", w[5], "1100", "700")
        moved = wait_for("the move", lambda: (v := app.window()) and v[0] in range(115, 126) and v[2] < w[2] and v,
                         timeout=20)
        time.sleep(1.5)  # past the settle time of the geometry
    except BaseException:
        app.kill()
        raise
    assert app.terminate() == 0
    with open(state_file(home)) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is False and saved["width"] < 1280, saved

    again = App(display, home)
    try:
        back = again.wait_mapped()
        assert abs(back[0] - moved[0]) <= 2 and abs(back[1] - moved[1]) <= 2, (moved, back)
        assert abs(back[2] - moved[2]) <= 2 and abs(back[3] - moved[3]) <= 2, (moved, back)
    finally:
        code = again.terminate()
    assert code == 0


def test_minimized_start_stays_hidden(display, home):
    app = App(display, home, "--minimized")
    try:
        time.sleep(8)  # past the reveal fallback
        w = app.window()
        assert w is None or not w[4], f"window shown: {w}"
    except BaseException:
        app.kill()
        raise
    assert app.terminate(signal.SIGINT) == 0  # an interrupt ends it the same way


def test_web_view_host(display, home):
    env = dict(os.environ, DISPLAY=display.name, HOME=home, VEXLO_TEST_WINDOW_MANAGER="1")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    r = subprocess.run([os.path.join(BUILD, "tests", "platform_test"), "--gtest_filter=GtkHost.*"], env=env,
                       capture_output=True, text=True, timeout=300, start_new_session=True)
    assert r.returncode == 0 and "[  PASSED  ] 1 test" in r.stdout, (r.returncode, r.stdout[-3000:] + r.stderr[-2000:])


class WindowManager:
    """openbox on the display, for maximise, minimise and focus. One that
    ends before it has taken the display is started again (twice at most),
    and what it said is in the failure."""

    def __init__(self, display):
        env = dict(os.environ, DISPLAY=display.name)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        self.log = tempfile.TemporaryFile()
        self.proc = None
        starts = 0

        def taken():
            nonlocal starts
            if self.proc is None or self.proc.poll() is not None:
                if starts == 3:
                    raise AssertionError("openbox ended three times")
                starts += 1
                self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=self.log,
                                             stderr=subprocess.STDOUT, start_new_session=True)
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in display.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout

        try:
            wait_for("the window manager", taken)
        except AssertionError as e:
            raise AssertionError(f"{e}; openbox said: {self.said()}") from None

    def said(self):
        self.log.seek(0)
        return self.log.read()[-2000:].decode(errors="replace")

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def wm_state(display, wid):
    return display.run("xprop", "-id", wid, "_NET_WM_STATE").stdout


def maximized(display, wid):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in wm_state(display, wid)


def hidden(display, wid):
    return "_NET_WM_STATE_HIDDEN" in wm_state(display, wid)


def click(display, wid, x, y, repeat=1, button=1):
    display.run("xdotool", "mousemove", "--window", wid, str(x), str(y))
    display.run("xdotool", "click", "--repeat", str(repeat), "--delay", "60", str(button))


def pixel(path, x, y):
    r = subprocess.run(["convert", path, "-format", f"%[hex:p{{{x},{y}}}]", "info:"], capture_output=True, text=True)
    return r.stdout.strip().lower()[:6]


def booted_window(display, app, shot):
    w = app.wait_mapped()
    wait_for("the page to boot through the bridge", lambda: booted(display, w, shot), timeout=60, step=1)
    return w


def test_title_bar_maximises_minimises_and_closes(display, home):
    app = App(display, home)
    try:
        w = booted_window(display, app, os.path.join(home, "boot.png"))
        wid, width = w[5], w[2]
        # The empty middle of the bar: a double click maximises, a second restores.
        click(display, wid, width // 2, 20, repeat=2)
        wait_for("maximised", lambda: maximized(display, wid), timeout=20)
        m = app.window()
        click(display, wid, m[2] // 2, 20, repeat=2)
        wait_for("restored", lambda: not maximized(display, wid), timeout=20)
        # Window buttons sit at the right end, 46 pixels each: minimise, maximise, close.
        r = wait_for("the normal size", lambda: (v := app.window()) and v[2] < m[2] and v, timeout=20)
        click(display, wid, r[2] - 115, 20, repeat=2)
        wait_for("minimised", lambda: hidden(display, wid), timeout=20)
        time.sleep(1)  # a maximise, if the double click leaked to the bar, would be here by now
        assert not maximized(display, wid), wm_state(display, wid)
        display.run("xdotool", "windowactivate", "--sync", wid)
        wait_for("shown again", lambda: not hidden(display, wid), timeout=20)
        click(display, wid, r[2] - 69, 20)
        wait_for("maximised by its button", lambda: maximized(display, wid), timeout=20)
        m = app.window()
        click(display, wid, m[2] - 23, 20)
        app.proc.wait(timeout=30)
    except BaseException:
        app.kill()
        raise
    code = app.terminate()  # already ended: checks that nothing of it is left
    assert code == 0, f"exit code {code}"


def test_a_start_that_cannot_set_up_says_why_in_a_dialog(display, home):
    """A file where the data folder must be: the text that goes to standard error shows in a dialog too (started
    from a desktop's menu, nothing else would show it), and closing it ends the program with a non-zero code."""
    env = window_env(display.name, home)
    with open(os.path.join(env["XDG_DATA_HOME"], IDENT), "w") as f:
        f.write("a file where the data folder must be")
    log_path = os.path.join(home, "app.log")
    with open(log_path, "ab") as log:
        proc = subprocess.Popen([BINARY], env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        dialog = wait_for("the dialog", lambda: ((w := window_info(display, "-name", "Vexlo")) and w[4] and w)
                          or (proc.poll() is not None and "ended"), timeout=60)
        assert dialog != "ended", f"ended with {proc.returncode} and no dialog"
        assert "_NET_WM_WINDOW_TYPE_DIALOG" in display.run("xprop", "-id", dialog[5], "_NET_WM_WINDOW_TYPE").stdout
        assert dialog[2] < 1000 and dialog[3] < 600, dialog
        display.run("xdotool", "windowactivate", "--sync", dialog[5])
        display.run("import", "-window", dialog[5], os.path.join(SHOTS, "start-failure-dialog.png"))
        assert proc.poll() is None, "the program ended with its dialog open"
        display.run("xdotool", "key", "Return")
        code = proc.wait(timeout=30)
    finally:
        end_session(proc)
    assert code == 1, code
    with open(log_path, errors="replace") as f:
        err = f.read()
    assert re.search(r"^error while setting up Vexlo: cannot create the data folder .*: Not a directory \(os error 20\)$",
                     err, re.M), err


def test_themes_in_the_real_window(display, home):
    """The real web view in both themes (it draws fonts and scroll bars its own way)."""
    for theme, background in (("dark", "1f1e1c"), ("light", "f6f4ef")):
        data = os.path.join(home, theme, "data", IDENT)
        os.makedirs(data, mode=0o700)
        if theme == "light":
            with open(os.path.join(data, "settings.json"), "w") as f:
                json.dump({"theme": "light"}, f)
        app = App(display, os.path.join(home, theme))
        try:
            shot = os.path.join(SHOTS, f"vexlo-window-{theme}.png")
            w = booted_window(display, app, shot)
            wait_for(f"the {theme} background", lambda: display.run("import", "-window", w[5], shot).returncode == 0
                     and pixel(shot, w[2] // 4, w[3] - 40) == background, timeout=30, step=0.5)
        except BaseException:
            app.kill()
            raise
        assert app.terminate() == 0


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class FakeService:
    """tests/fixtures/fake_service.py on loopback, with its control calls."""

    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "fixtures", "fake_service.py")],
                                     stdout=subprocess.PIPE, text=True)
        self.origin = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"

    def control(self, name, body):
        request = urllib.request.Request(f"{self.origin}/__control/{name}", data=json.dumps(body).encode(),
                                         headers={"content-type": "application/json"}, method="POST")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    def requests(self):
        return self.control("requests", None)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def visible_top_windows(display):
    return set(display.run("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "").stdout.split())


def column_rows(path, x, colour, fuzz=24):
    """The y of every pixel of column x whose colour lies within `fuzz` of `colour` per channel."""
    r = subprocess.run(["convert", path, "-crop", f"1x100000+{x}+0", "+repage", "-depth", "8", "txt:-"],
                       capture_output=True, text=True)
    want = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
    rows = []
    for line in r.stdout.splitlines()[1:]:
        m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
        if m and all(abs(int(m.group(i + 2)) - want[i]) <= fuzz for i in range(3)):
            rows.append(int(m.group(1)))
    return rows


def colour_pixels(path, colour):
    """How many pixels of the image have about this colour."""
    r = subprocess.run(["convert", path, "-fuzz", "8%", "-fill", "white", "-opaque", f"#{colour}", "-fill", "black",
                        "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True)
    return float(r.stdout.strip() or 0)


def region_changed(display, wid, path, before, box):
    """True once the crop `box` (w, h, x, y) of a new window shot differs from the same crop of `before`."""
    if display.run("import", "-window", wid, path).returncode != 0:
        return False
    w, h, x, y = box
    crop = lambda p: subprocess.run(["convert", p, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "rgb:-"],
                                    capture_output=True).stdout
    return crop(path) != crop(before)


def test_sign_in_with_the_page_menu_in_the_real_window(display, home):
    """Keys, the page's own text menu and the X clipboard in the real web view, then a refused sign-in."""
    from page_tree import RECORD_BUS, PageTree, bus_of
    from run_window import KEYRING, terminate_in_session

    service = FakeService()
    # In a D-Bus session of its own, whose accessibility bus shows the page's elements to the test.
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    bus_file = os.path.join(home, "bus")
    app = App(display, home, env={"VEXLO_API_URL": service.origin, "VEXLO_TEST_RUNTIME": runtime,
                                  "VEXLO_TEST_BUS_FILE": bus_file},
              wrapper=["dbus-run-session", "--", "bash", "-c", RECORD_BUS + KEYRING])
    tree = None
    try:
        w = booted_window(display, app, os.path.join(home, "boot.png"))
        wid = w[5]
        tree = PageTree(bus_of(bus_file))
        # Typed right after start: the e-mail field has the focus.
        display.run("xdotool", "type", "--delay", "30", "typed@example.com")
        shot = os.path.join(home, "typed.png")
        x = w[2] // 2 - 100
        # The focused field's frame is drawn in the primary colour.
        rows = wait_for("the focused field", lambda: display.run("import", "-window", wid, shot).returncode == 0
                        and (found := column_rows(shot, x, "6fddae")) and found, timeout=20)
        y = (rows[0] + rows[-1]) // 2
        clip = lambda: display.run("xclip", "-o", "-selection", "clipboard").stdout

        def field_holds(text, selected):
            """Waits until the e-mail field holds `text`, wholly selected or (with `selected` false) with none of it."""
            want = ("Email", text, 0, len(text)) if selected else ("Email", text, len(text), len(text))
            wait_for(f"the field to hold {text!r}", lambda: want in tree.fields("entry"), timeout=20, step=0.1)

        def open_menu():
            # The page's own menu (its items: a menu the web view drew would be a window of its own), opened anew.
            wait_for("the page's menu to be closed", lambda: tree.find("menu item") == [], timeout=20, step=0.1)
            click(display, wid, x, y, button=3)
            wait_for("the page's menu", lambda: tree.find("menu item"), timeout=20, step=0.1)

        windows = visible_top_windows(display)
        display.run("xdotool", "key", "ctrl+a")
        field_holds("typed@example.com", selected=True)
        open_menu()
        assert visible_top_windows(display) == windows, "a native menu opened"
        # Cut comes first and Copy second; both act only when enabled.
        display.run("xdotool", "key", "Down", "Return")
        wait_for("the copied address", lambda: clip() == "typed@example.com", timeout=20, step=0.2)
        display.run("xdotool", "key", "ctrl+a", "Delete")
        display.run("xdotool", "type", "cut@example.com")
        display.run("xdotool", "key", "ctrl+a")
        field_holds("cut@example.com", selected=True)
        open_menu()
        display.run("xdotool", "key", "Return")
        wait_for("the cut address", lambda: clip() == "cut@example.com", timeout=20, step=0.2)
        field_holds("", selected=False)

        # Another program's text; with nothing selected Paste is the first enabled item.
        xclip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/plain;charset=utf-8"],
                                 stdin=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=dict(os.environ, DISPLAY=display.name))
        xclip.communicate(b"pasted@example.com")
        wait_for("the X clipboard", lambda: clip() == "pasted@example.com", timeout=20, step=0.2)
        open_menu()
        display.run("xdotool", "key", "Return")
        # The clipboard is read asynchronously: wait for the address in the field before moving on.
        field_holds("pasted@example.com", selected=False)
        display.run("xdotool", "key", "Tab")
        display.run("xdotool", "type", "--delay", "20", "wrong password")
        display.run("xdotool", "key", "Return")
        logins = lambda: [json.loads(r["body"])["email"] for r in service.requests() if r["path"] == "/api/auth/token"]
        assert wait_for("the sign-in", logins, timeout=30) == ["pasted@example.com"]
        # The refusal shows in the danger colour of the dark theme, next to the form.
        en = os.path.join(SHOTS, "vexlo-signin-en.png")
        wait_for("the error line", lambda: display.run("import", "-window", wid, en).returncode == 0
                 and colour_pixels(en, "e88b7f") > 40, timeout=20, step=0.3)
        # Turkish texts in the bundled fonts.
        tr = os.path.join(SHOTS, "vexlo-signin-tr.png")
        click(display, wid, w[2] - 32, w[3] - 28)
        wait_for("the Turkish texts", lambda: region_changed(display, wid, tr, en, (600, 200, w[2] // 2 - 300, 200)),
                 timeout=20, step=0.3)
    except BaseException:
        app.kill()
        service.close()
        raise
    finally:
        if tree:
            tree.close()
    code = terminate_in_session(app)
    service.close()
    assert code == 0, f"exit code {code}"


def test_a_screen_loads_on_first_use_in_the_real_window(display, home):
    """The settings dialog is a chunk of its own that the page fetches from the app's scheme when it first
    opens: it draws in the real web view, under the page's content policy. The scheme refuses the first
    request of the dialog's chunk and of a chunk that it imports: the page's tries fetch each again (the
    web view keeps no failed fetch) and the dialog comes."""
    refused = ("SettingsDialog", "ShortcutList")
    app = App(display, home, ",".join(refused), binary=os.path.join(BUILD, "tests", "smoke_refusing_window"))
    try:
        w = booted_window(display, app, os.path.join(home, "boot.png"))
        wid = w[5]
        before = os.path.join(home, "signed-out.png")
        wait_for("the sign-in screen", lambda: display.run("import", "-window", wid, before).returncode == 0
                 and colour_pixels(before, "6fddae") > 500, timeout=30, step=0.3)
        display.run("xdotool", "key", "ctrl+comma")
        # The dialog's tab list fills the left of the window, empty on the sign-in screen.
        shot = os.path.join(SHOTS, "real-window-settings-first-use.png")
        wait_for("the settings dialog", lambda: region_changed(display, wid, shot, before, (200, 300, 24, 120)),
                 timeout=30, step=0.3)
    except BaseException:
        app.kill()
        raise
    assert app.terminate() == 0
    with open(os.path.join(home, "app.log"), errors="replace") as f:
        asked = [line.split()[:2] for line in f if line.startswith(("refused ", "served "))]
    # Each refused chunk was asked for again, and served.
    for name in refused:
        assert [answer for answer, chunk in asked if chunk == name][:2] == ["refused", "served"], asked


def recording_browser(home):
    """The default handler of http and https links in the test's XDG folders: it only writes down the address."""
    log = os.path.join(home, "opened.txt")
    script = os.path.join(home, "record-url")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(home, "data", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "vexlo-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=vexlo-test-browser.desktop\n"
                "x-scheme-handler/https=vexlo-test-browser.desktop\n")
    return log


def window_script(home, project, entry="conversation-window.tsx"):
    """The page's script for a check (`entry`, in ui/tests/e2e), bundled from the page's sources, with the project
    folder it opens."""
    out = os.path.join(home, "bundle")
    entry = os.path.join(ROOT, "ui", "tests", "e2e", entry)
    code = ("import { bundleForPage } from " + json.dumps(os.path.join(ROOT, "ui", "tests", "e2e", "harness.mjs")) +
            "; await bundleForPage(" + json.dumps(entry) + ", " + json.dumps(out) + ");")
    r = subprocess.run(["node", "--input-type=module", "-e", code], cwd=os.path.join(ROOT, "ui"), capture_output=True,
                       text=True, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
    path = os.path.join(home, "window.js")
    with open(os.path.join(out, "bundle.js")) as f, open(path, "w") as target:
        target.write(f"globalThis.vexloWindowProject = {json.dumps(project)};\n{f.read()}")
    return path


def test_conversation_in_the_real_window(display, home):
    """A reply of lists nested 400 deep is drawn to 32 levels and the rest as
    plain text, and the page stays; a reply's link stays in the page and
    reaches open_external once; the copy button fills the X clipboard; code and
    a diff are drawn in the bundled monospaced font; the page's tooltip over the
    stop button goes with the button when the reply ends under a still pointer,
    and the web view is left no title to show a tooltip of its own."""
    project = os.path.join(home, "project")
    os.makedirs(project)
    opened = recording_browser(home)
    script = window_script(home, project)
    data = os.path.join(home, "data", IDENT)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"defaultMode": "acceptEdits"}, f)
    service = FakeService()
    sse = lambda event, data: {"event": event, "data": data}
    service.control("script", [
        {"method": "POST", "path": "/api/agent", "parts": [
            sse("tool_call", {"id": "w1", "name": "write_file",
                              "arguments": json.dumps({"path": "greet.ts", "content": "export const greet = (name: string) =>\n  `Hello, ${name}!`;\n"})}),
            sse("done", {"finishReason": "tool_calls"})]},
        {"method": "POST", "path": "/api/agent", "parts": [
            sse("delta", {"text": "Wrote it; see [the guide](https://example.com/guide).\n\n```ts\nconst n: number = 42;\n```\n"}),
            sse("done", {"finishReason": "stop"})]},
    ])
    env = window_env(display.name, home, VEXLO_API_URL=service.origin)
    proc = subprocess.Popen([os.path.join(BUILD, "tests", "smoke_conversation_window"), script], env=env,
                            stdout=subprocess.PIPE, stderr=open(os.path.join(home, "app.log"), "ab"), text=True,
                            start_new_session=True)
    lines = []

    def next_line(what, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not select.select([proc.stdout], [], [], 1)[0]:
                continue
            line = proc.stdout.readline()
            assert line, f"the window ended before {what}"
            message = json.loads(line)
            lines.append(message)
            assert message.get("e2e") != "e2e_failed", message
            if what(message) if callable(what) else message.get("e2e") == what:
                return message
        raise AssertionError(f"timed out waiting for {what}")

    try:
        ready = next_line("e2e_ready", timeout=120)["args"]
        assert ready["mono"], "the monospaced font is not loaded"
        assert ready["nested"] == {"lists": 32, "plainTail": True, "signedIn": True}, ready["nested"]
        window = wait_for("the window", lambda: (w := display.run("xwininfo", "-name", "Vexlo conversation")).returncode == 0
                          and re.search(r"Window id: (0x[0-9a-f]+)", w.stdout).group(1))
        os.makedirs(SHOTS, exist_ok=True)
        display.run("import", "-window", window, os.path.join(SHOTS, "real-window-conversation.png"))

        click(display, window, ready["link"]["x"], ready["link"]["y"])
        call = next_line(lambda m: m.get("call") == "open_external")
        assert call["args"] == {"url": "https://example.com/guide"}, call
        reply = next_line(lambda m: m.get("reply") == "open_external")
        after = next_line("e2e_after_click")["args"]
        assert after["href"] == ready["href"], (after, ready)
        if reply["ok"]:
            wait_for("the recorded link", lambda: os.path.exists(opened), timeout=20)
            time.sleep(1)
            with open(opened) as f:
                assert f.read().splitlines() == ["https://example.com/guide"]
        else:
            # Before the desktop integration answers open_external, only the page's one call is checked.
            assert re.search(r"not (found|allowed)", str(reply["value"])), reply
            print(f"note: open_external answered {reply['value']!r}; the recorded link is checked once it is built")

        click(display, window, ready["copy"]["x"], ready["copy"]["y"])
        wait_for("the X clipboard", lambda: display.run("xclip", "-o", "-selection", "clipboard").stdout == ready["code"],
                 timeout=20)
        assert sum(1 for m in lines if m.get("call") == "open_external") == 1, lines

        # The web view shows a title's tooltip in a window of its own (after the same half second as the page's), which
        # stayed after its button went: none may come.
        stop = next_line("e2e_stop")["args"]["stop"]
        windows = visible_top_windows(display)
        display.run("xdotool", "mousemove", "--window", window, str(stop["x"]), str(stop["y"]))
        tooltip = next_line("e2e_tooltip")["args"]
        assert tooltip == {"shown": True, "titleWhileShown": "", "gone": True}, tooltip
        assert visible_top_windows(display) == windows, "the web view showed a tooltip of its own"
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=30)
        service.close()


def chosen(test):
    """Whether to run the test: all of them, or those whose names hold a word of VEXLO_WINDOW_TESTS (comma-separated)."""
    words = [word for word in os.environ.get("VEXLO_WINDOW_TESTS", "").split(",") if word]
    return not words or any(word in test.__name__ for word in words)


def main():
    from run_window import (test_approval_while_typing_in_the_real_window,
                            test_the_keyboard_reaches_the_approval_card_from_the_message_box,
                            test_typing_goes_to_the_composer_after_a_card_is_answered)
    from blank_glyphs import test_every_unmarked_character_draws_ink_in_the_real_window
    from read_only_data import test_a_read_only_data_folder_keeps_the_chat_and_says_why
    from dialog_backdrop import test_dialog_backdrop_shades_the_title_bar_strip
    from signed_in_starts import test_signed_in_window_on_every_start
    from quit_window import test_a_turn_waiting_on_a_card_survives_every_way_out
    from second_launch import test_second_launch_and_links_in_the_real_window
    from page_crash import test_the_page_comes_back_once_after_its_process_ends
    from page_gone import test_the_page_loaded_again_stops_its_command_and_opens_its_session
    from kept_at_crash import test_the_draft_and_the_streamed_answer_outlive_the_page
    from headless_run import (test_run_without_a_display_does_nothing, test_bootstrap_for_running_leaves_out_the_tests,
                              test_headless_trial_signs_in_and_leaves_nothing)

    os.makedirs(SHOTS, exist_ok=True)
    own_home = OwnHome()
    display = Display()
    passed = failed = 0
    manager = None
    try:
        for test in (test_shows_the_page_and_exits_cleanly, test_geometry_comes_back_after_a_restart,
                     test_minimized_start_stays_hidden, WindowManager, test_web_view_host,
                     test_the_page_comes_back_once_after_its_process_ends,
                     test_title_bar_maximises_minimises_and_closes,
                     test_a_start_that_cannot_set_up_says_why_in_a_dialog, test_themes_in_the_real_window,
                     test_sign_in_with_the_page_menu_in_the_real_window,
                     test_a_screen_loads_on_first_use_in_the_real_window, test_conversation_in_the_real_window,
                     test_approval_while_typing_in_the_real_window, test_typing_goes_to_the_composer_after_a_card_is_answered,
                     test_the_keyboard_reaches_the_approval_card_from_the_message_box,
                     test_every_unmarked_character_draws_ink_in_the_real_window,
                     test_a_read_only_data_folder_keeps_the_chat_and_says_why,
                     test_dialog_backdrop_shades_the_title_bar_strip, test_signed_in_window_on_every_start,
                     test_a_turn_waiting_on_a_card_survives_every_way_out,
                     test_the_page_loaded_again_stops_its_command_and_opens_its_session,
                     test_the_draft_and_the_streamed_answer_outlive_the_page,
                     test_second_launch_and_links_in_the_real_window,
                     test_run_without_a_display_does_nothing, test_bootstrap_for_running_leaves_out_the_tests,
                     test_headless_trial_signs_in_and_leaves_nothing):
            if test is WindowManager:
                manager = WindowManager(display)
                continue
            if not chosen(test):
                continue
            home = tempfile.mkdtemp(prefix="vexlo-smoke-")
            try:
                test(display, home)
                print(f"ok - {test.__name__}")
                passed += 1
            except BaseException:
                print(f"FAIL - {test.__name__}")
                traceback.print_exc()
                log = os.path.join(home, "app.log")
                if os.path.exists(log):
                    print(open(log, errors="replace").read()[-4000:])
                failed += 1
            finally:
                shutil.rmtree(home, ignore_errors=True)
    finally:
        if manager:
            manager.close()
        display.close()
        own_home.close()
    # Nothing of the suite's keyrings is left in the user's home.
    if own_home.report():
        passed += 1
    else:
        failed += 1
    print(f"screenshot: {os.path.join(SHOTS, 'vexlo-window.png')}")
    print(f"suite-result: {passed} {failed}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
