"""The signed-in window in the real window, with a sign-in kept in a real
Secret Service: what is typed right after signing in lands in the message
box, and every later start with the kept sign-in reaches the message box
(the signed-in window is a chunk of the page that loads while the start
goes on, and once it came in at a moment the page missed).

One D-Bus session with its keyring serves every start, and the scripted
service stays up between them: each start runs only the app itself.

Run by xvfb_smoke.py, whose helpers it uses.
"""
import json
import os
import signal
import subprocess

import xvfb_smoke as smoke
from run_window import KEYRING

# Starts with the kept sign-in, each to the message box.
STARTS = 20


class SessionBus:
    """A private D-Bus session with an unlocked throw-away keyring, for every start of a test."""

    def __init__(self, display, home):
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = smoke.window_env(display.name, home, VEXLO_TEST_RUNTIME=runtime)
        # The keyring's set-up, then the session's address; the session lasts as long as `sleep`.
        self.proc = subprocess.Popen(["dbus-run-session", "--", "bash", "-c",
                                      KEYRING.replace('exec "$0"', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec "$0" infinity'),
                                      "sleep"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
        self.address = self.proc.stdout.readline().strip()
        assert self.address, "the session bus did not start"

    def app(self, display, home, service):
        # No accessibility bus: nothing here needs one, and each start would start it anew.
        return smoke.App(display, home, env={"VEXLO_API_URL": service.origin, "NO_AT_BRIDGE": "1"},
                         wrapper=("env", f"DBUS_SESSION_BUS_ADDRESS={self.address}"))

    def close(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait(timeout=30)


def main_window(display):
    """(x, y, width, height, viewable, id) of the app's shown main window, or None (the tray's stand-in
    window carries the app's name too)."""
    found = display.run("xdotool", "search", "--onlyvisible", "--classname", "^vexlo$").stdout.split()
    for wid in found:
        info = smoke.window_info(display, "-id", wid)
        if info and info[4] and info[2] > 200:
            return info
    return None


def message_box(window):
    """The box (w, h, x, y) of a window's message box: its bottom rows, under the middle of the conversation
    column."""
    return 600, 90, window[2] // 2 - 150, window[3] - 110


def message_box_shown(display, window):
    """True once the window shows the message box: its box is no longer blank (the signed-in window's stand-in,
    the booting screen and the errors of a failed load leave it so)."""
    w, h, x, y = message_box(window)
    r = display.run("import", "-window", window[5], "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%k", "info:")
    return r.returncode == 0 and int(r.stdout.strip() or 0) > 4


def start_to_message_box(display, shot, timeout=60):
    """Waits for the app's window and the message box in it; the window. On a time-out the window is left in `shot`."""
    window = smoke.wait_for("the main window", lambda: main_window(display), timeout=60)
    try:
        smoke.wait_for("the message box", lambda: message_box_shown(display, window), timeout=timeout, step=0.2)
    except AssertionError:
        display.run("import", "-window", window[5], shot)
        raise
    return window


def test_signed_in_window_on_every_start(display, home):
    data = os.path.join(home, "data", smoke.IDENT)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True, "lastMode": "chat"}, f)
    service = smoke.FakeService()
    bus = SessionBus(display, home)
    key = lambda *keys: display.run("xdotool", "key", "--delay", "40", *keys)
    typed = lambda text: display.run("xdotool", "type", "--delay", "40", text)
    chats = lambda: [json.loads(r["body"])["messages"][-1]["content"] for r in service.requests()
                     if r["path"] == "/api/chat"]
    shot = os.path.join(home, "start.png")
    app = None
    try:
        # Signed in on the sign-in screen; typed as soon as the signed-in window is there, without a click.
        app = bus.app(display, home, service)
        window = smoke.wait_for("the main window", lambda: main_window(display), timeout=60)
        smoke.wait_for("the page to boot", lambda: smoke.booted(display, window, shot), timeout=60, step=0.5)
        typed("e2e@example.com")
        key("Tab")
        typed("secret")
        key("Return")
        window = start_to_message_box(display, shot)
        display.run("import", "-window", window[5], shot)
        typed("typed right away")
        typed_shot = os.path.join(smoke.SHOTS, "real-window-signed-in.png")
        smoke.wait_for("the typed text", timeout=20, step=0.2,
                       predicate=lambda: smoke.region_changed(display, window[5], typed_shot, shot, message_box(window)))
        key("Return")
        assert smoke.wait_for("the typed message", chats, timeout=30) == ["typed right away"], chats()
        assert app.terminate() == 0
        app = None

        for start in range(STARTS):
            app = bus.app(display, home, service)
            failed = os.path.join(smoke.SHOTS, "real-window-signed-in-missing.png")
            try:
                start_to_message_box(display, failed, timeout=30)
            except AssertionError:
                raise AssertionError(f"start {start + 1} of {STARTS} never showed the message box; its window: {failed}")
            assert app.terminate() == 0
            app = None
    finally:
        if app:
            app.kill()
        bus.close()
        service.close()
