"""A second launch of the real app, in a D-Bus session of its own: it hands
itself to the running app and ends with 0 without loading GTK or WebKit, the
hidden window comes forward, the link scheme is registered with the desktop
(naming the program users start) and its links reach the page.

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import os
import re
import subprocess

import xvfb_smoke as smoke
from run_window import terminate_in_session


def active_window(display):
    out = display.run("xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
    return int(out.rsplit(" ", 1)[-1], 16) if "#" in out else 0


def launch(env, *args):
    r = subprocess.run([smoke.BINARY, *args], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
    return r


def loaded_libraries(env, *args):
    """The shared objects a launch loaded, as the dynamic loader reports them."""
    report = launch(dict(env, LD_DEBUG="files"), *args).stderr
    return set(re.findall(r"file=(\S+) \[0\];", report))


def test_second_launch_and_links_in_the_real_window(display, home):
    app = smoke.App(display, home, "--minimized", wrapper=("dbus-run-session", "--"))
    env = smoke.window_env(display.name, home)
    gio = lambda *args: subprocess.run(["gio", *args], env=env, capture_output=True, text=True, timeout=60)
    try:
        socket = os.path.join(home, "cache", smoke.IDENT, "run", "instance.sock")
        smoke.wait_for("the first instance to listen", lambda: os.path.exists(socket))
        loaded = loaded_libraries(env)
        assert any(name.startswith("libc.so") for name in loaded), loaded
        toolkit = [name for name in loaded if re.match(r"lib(gtk|gdk|webkit|javascriptcore|glib)", name)]
        assert not toolkit, f"the hand-over loaded {toolkit}"
        w = app.wait_mapped(timeout=30)
        wid = w[5]
        smoke.wait_for("the window to be active", lambda: active_window(display) == int(wid, 16), timeout=20)

        entry = os.path.join(home, "data", "applications", smoke.IDENT)
        smoke.wait_for("the link scheme's default handler",
                       lambda: smoke.IDENT in gio("mime", "x-scheme-handler/vexlo").stdout, timeout=30)
        assert f"Exec=\"{os.path.realpath(smoke.BINARY)}\" %u" in open(entry).read()
        display.run("xdotool", "windowminimize", "--sync", wid)
        smoke.wait_for("the window put away", lambda: smoke.hidden(display, wid), timeout=20)
        r = gio("open", "vexlo://open")
        assert r.returncode == 0, r.stderr
        smoke.wait_for("the window back from a link", lambda: not smoke.hidden(display, wid) and
                       active_window(display) == int(wid, 16), timeout=30)

        boot = os.path.join(home, "boot.png")
        smoke.wait_for("the page to boot", lambda: smoke.booted(display, app.window(), boot), timeout=60, step=1)
        before = os.path.join(home, "before.png")
        display.run("import", "-window", wid, before)
        launch(env, "vexlo://nope")
        shot = os.path.join(smoke.SHOTS, "vexlo-deeplink-ignored.png")
        # Toasts stack at the top right, below the title bar.
        toasts = (400, 120, w[2] - 420, 50)
        smoke.wait_for("the ignored link's toast",
                       lambda: smoke.region_changed(display, wid, shot, before, toasts), timeout=30, step=0.3)
        launch(env, "vexlo://settings/general")
        settings = os.path.join(smoke.SHOTS, "vexlo-deeplink-settings.png")
        # The settings dialog opens over the middle of the window.
        middle = (w[2] // 2, w[3] // 3, w[2] // 4, w[3] // 3)
        smoke.wait_for("the settings dialog from a link",
                       lambda: smoke.region_changed(display, wid, settings, shot, middle), timeout=30, step=0.3)
    except BaseException:
        app.kill()
        raise
    code = terminate_in_session(app)
    assert code == 0, f"exit code {code}"
