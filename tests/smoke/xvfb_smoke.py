#!/usr/bin/env python3
"""Smoke tests of the real app under Xvfb: the window appears with the page,
its geometry survives a restart, --minimized keeps it hidden, and SIGTERM
ends it with exit code 0 and no process left behind.

Also runs the web-view host's own test program on the same display.

Usage: xvfb_smoke.py <build folder> [screenshot folder]
Prints "suite-result: P F" as its last line.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from xdisplay import start_xvfb, wait_for  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
BINARY = os.path.join(BUILD, "vexlo")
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


class App:
    """One run of the app with its own XDG folders, in a session of its own."""

    def __init__(self, display, home, *args):
        self.display = display
        self.home = home
        env = dict(os.environ, DISPLAY=display.name,
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), HOME=os.path.join(home, "home"))
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.log = open(os.path.join(home, "app.log"), "ab")
        self.proc = subprocess.Popen([BINARY, *args], env=env, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        self.sid = self.proc.pid

    def window(self):
        """(x, y, width, height, viewable) of window "Vexlo", or None."""
        r = self.display.run("xwininfo", "-name", "Vexlo")
        if r.returncode != 0:
            return None
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", r.stdout).group(1))
        viewable = "IsViewable" in r.stdout
        wid = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout).group(1)
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"), viewable, wid)

    def wait_mapped(self, timeout=60):
        return wait_for("window Vexlo to be mapped", lambda: (w := self.window()) and w[4] and w, timeout)

    def session_processes(self):
        """Live (not zombie) processes of the app's session."""
        out = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) == self.sid and fields[0] != "Z":
                out.append(int(pid))
        return out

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
    r = subprocess.run([os.path.join(BUILD, "tests", "platform_gtk_host_test")], env=env, capture_output=True,
                       text=True, timeout=300, start_new_session=True)
    assert r.returncode == 0 and "[  PASSED  ] 1 test" in r.stdout, (r.returncode, r.stdout[-3000:] + r.stderr[-2000:])


class WindowManager:
    """openbox on the display, for maximise, minimise and focus."""

    def __init__(self, display):
        env = dict(os.environ, DISPLAY=display.name)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 display.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, timeout=20)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def wm_state(display, wid):
    return display.run("xprop", "-id", wid, "_NET_WM_STATE").stdout


def maximized(display, wid):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in wm_state(display, wid)


def hidden(display, wid):
    return "_NET_WM_STATE_HIDDEN" in wm_state(display, wid)


def click(display, wid, x, y, repeat=1):
    display.run("xdotool", "mousemove", "--window", wid, str(x), str(y))
    display.run("xdotool", "click", "--repeat", str(repeat), "--delay", "60", "1")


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


def main():
    os.makedirs(SHOTS, exist_ok=True)
    display = Display()
    passed = failed = 0
    manager = None
    try:
        for test in (test_shows_the_page_and_exits_cleanly, test_geometry_comes_back_after_a_restart,
                     test_minimized_start_stays_hidden, WindowManager, test_web_view_host,
                     test_title_bar_maximises_minimises_and_closes, test_themes_in_the_real_window):
            if test is WindowManager:
                manager = WindowManager(display)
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
    print(f"screenshot: {os.path.join(SHOTS, 'vexlo-window.png')}")
    print(f"suite-result: {passed} {failed}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
