"""A turn that waits on an approval card survives every way out of the real
window's program: the title bar's close, the window manager's close, SIGTERM,
SIGHUP and the end of the desktop session (a stand-in session manager on the
session bus). Each time the program lets the page stop the run and save
before it ends: the stored turn holds the reply's text and its command,
stopped. Opened again, the window shows it. A SIGTERM to the whole process
group ends the page's own process too: the program does not wait for it, and
what was stored while the card waited is kept.

One D-Bus session with its keyring and the session manager serves every
start. Run by xvfb_smoke.py, whose helpers it uses.
"""
import glob
import json
import os
import queue
import signal
import subprocess
import threading
import time

import xvfb_smoke as smoke
from run_window import danger_pixels, key, sse, typed
from signed_in_starts import SessionBus, main_window, start_to_message_box

REPLY_TEXT = "About to list."


def listing(call_id):
    """The agent's reply: a sentence, then a command that asks for the user's approval."""
    return {"method": "POST", "path": "/api/agent", "parts": [
        sse("delta", {"text": REPLY_TEXT}),
        sse("tool_call", {"id": call_id, "name": "run_command", "arguments": json.dumps({"command": "ls"})}),
        sse("done", {"finishReason": "tool_calls"})]}


def stored_turn(data, prompt):
    """The stored turn of `prompt`, from whichever session document holds it; None when none does."""
    for path in glob.glob(os.path.join(data, "sessions", "*", "*.json")):
        if os.path.basename(path) == "index.json":
            continue
        with open(path) as f:
            doc = json.load(f)
        for turn in doc.get("turns", []):
            if turn.get("prompt") == prompt:
                return turn
    return None


def shape(turn):
    """What a reader of the turn sees: its status and its blocks' kinds and words."""
    blocks = []
    for block in turn["blocks"]:
        if block["type"] == "text":
            blocks.append(("text", block["text"]))
        elif block["type"] == "tool":
            blocks.append(("tool", block["name"], block["args"], block["status"]))
        elif block["type"] == "notice":
            blocks.append(("notice", block["text"]))
    return turn["status"], blocks


# The card was never answered: its call is stored stopped, not denied.
STOPPED = ("aborted", [("text", REPLY_TEXT), ("tool", "run_command", {"command": "ls"}, "stopped"), ("notice", "Stopped.")])
# As stored while the card waits (read back, it is a stopped turn).
WAITING = ("running", [("text", REPLY_TEXT), ("tool", "run_command", {"command": "ls"}, "awaiting")])


class SessionManager:
    """vexlo-desktop-fixture's stand-in for the desktop session's manager, on the session bus of `bus`."""

    def __init__(self, bus):
        self.proc = subprocess.Popen([os.path.join(smoke.BUILD, "tests", "vexlo-desktop-fixture"), "session"],
                                     env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.output = queue.Queue()
        threading.Thread(target=lambda: [self.output.put(line.strip()) for line in self.proc.stdout], daemon=True).start()
        assert self.next_line() == "ready"

    def next_line(self, timeout=30):
        """Its next line of output; "" after `timeout` s."""
        try:
            line = self.output.get(timeout=timeout)
        except queue.Empty:
            return ""
        self.lines.append(line)
        return line

    def registered(self, app_id):
        """Waits for the registration of a client as `app_id`; its startup id, or None."""
        while line := self.next_line():
            if line.startswith(f"registered {app_id} ") or line == f"registered {app_id}":
                return line[len(f"registered {app_id} "):]
        return None

    def end_session(self, app_id):
        self.proc.stdin.write(f"end {app_id}\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def ask_mode_home(home):
    """The app's data folder in `home`, whose settings start in the dark English ask mode with a project of its
    own."""
    data = os.path.join(home, "data", smoke.IDENT)
    os.makedirs(data, mode=0o700)
    project = os.path.join(home, "project")
    os.makedirs(project)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True, "defaultMode": "ask", "lastProjectPath": project},
                  f)
    return data


def sign_in(display, shot):
    """Signs in on the sign-in screen of the app's first start; every later start keeps the sign-in."""
    window = smoke.wait_for("the main window", lambda: main_window(display), timeout=60)
    smoke.wait_for("the page to boot", lambda: smoke.booted(display, window, shot), timeout=60, step=0.5)
    typed(display, "e2e@example.com")
    key(display, "Tab")
    typed(display, "secret")
    key(display, "Return")


def test_a_turn_waiting_on_a_card_survives_every_way_out(display, home):
    data = ask_mode_home(home)
    service = smoke.FakeService()
    bus = SessionBus(display, home)
    manager = SessionManager(bus)
    shot = os.path.join(home, "shot.png")
    app = None
    ways = (
        ("the title bar's close", lambda app, window: smoke.click(display, window[5], window[2] - 23, 20)),
        ("the window manager's close", lambda app, window: display.run("wmctrl", "-i", "-c", window[5])),
        ("SIGTERM", lambda app, window: app.proc.send_signal(signal.SIGTERM)),
        ("SIGHUP", lambda app, window: app.proc.send_signal(signal.SIGHUP)),
        # As a session's stop does: the page's own process ends with the program, and the quit does not wait for
        # it. What was stored while the card waited is what is left.
        ("SIGTERM to the whole process group", lambda app, window: os.killpg(app.proc.pid, signal.SIGTERM)),
        ("the end of the session", lambda app, window: manager.end_session(smoke.IDENT)),
    )
    try:
        for n, (way, quit) in enumerate(ways):
            service.control("script", [listing(f"l{n}")])
            app = bus.app(display, home, service)
            if n == 0:
                sign_in(display, shot)
            window = start_to_message_box(display, shot)
            assert manager.registered(smoke.IDENT) == "", manager.lines
            prompt = f"list the files {n}"
            key(display, "ctrl+l")
            typed(display, prompt)
            key(display, "Return")
            grab = lambda: display.run("import", "-window", window[5], shot).returncode == 0
            smoke.wait_for(f"the approval card ({way})", lambda: grab() and danger_pixels(shot) > 20, timeout=30,
                           step=0.2)
            whole_group = way.endswith("process group")
            if whole_group:
                smoke.wait_for("the waiting turn stored", lambda: (t := stored_turn(data, prompt)) and
                               shape(t) == WAITING, timeout=10, step=0.1)
            asked = time.monotonic()
            quit(app, window)
            code = app.proc.wait(timeout=60)
            took = time.monotonic() - asked
            app.terminate()  # already ended: checks that nothing of it is left
            ended = app.quit_end()
            app = None
            assert code == 0, (way, code)
            turn = stored_turn(data, prompt)
            assert turn and shape(turn) in ((STOPPED, WAITING) if whole_group else (STOPPED,)), (way, turn and shape(turn))
            # The page's grace (3.5 s) never had to end it.
            assert ended in (("the page finished", "the page's end") if whole_group else ("the page finished",)), \
                (way, ended)
            print(f"note: {way}: ended ({ended}) {took:.2f} s after the quit began")
        # The manager's question, then its end: answered once the page had saved (before the program ended).
        answers = [line for line in iter(lambda: manager.next_line(0.5), "") if line.startswith("answered")]
        assert answers == ["answered true", "answered true"], manager.lines

        # Opened again from the palette: the reply's text, its command and the stop are drawn.
        app = bus.app(display, home, service)
        window = start_to_message_box(display, shot)
        empty = os.path.join(home, "empty.png")
        display.run("import", "-window", window[5], empty)
        key(display, "ctrl+k")
        typed(display, "list the files 0")
        # The palette's place, the title (the shown session's) and the conversation column.
        palette_box = (560, 140, window[2] // 2 - 280, 110)
        title_box = (300, 30, 285, 5)
        conversation = (600, window[3] // 2, window[2] // 2 - 300, 60)
        palette = os.path.join(home, "palette.png")
        smoke.wait_for("the palette", lambda: smoke.region_changed(display, window[5], palette, empty, palette_box),
                       timeout=20, step=0.3)
        time.sleep(0.3)
        display.run("import", "-window", window[5], palette)
        key(display, "Return")
        reopened = os.path.join(smoke.SHOTS, "real-window-reopened-stopped-turn.png")
        smoke.wait_for("the reopened session", lambda: smoke.region_changed(display, window[5], reopened, palette,
                                                                            palette_box)
                       and smoke.region_changed(display, window[5], reopened, empty, title_box)
                       and smoke.region_changed(display, window[5], reopened, empty, conversation), timeout=20,
                       step=0.3)
        assert app.terminate() == 0
        app = None
    finally:
        if app:
            app.kill()
        manager.close()
        bus.close()
        service.close()
