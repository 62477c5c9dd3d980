"""The run's approval card in the real window, signed in through a real Secret
Service: keys typed into the composer stay there when a request arrives,
Escape in the open deny field closes only the field, and once a card is
answered what is typed next goes to the composer.

Run by xvfb_smoke.py, whose helpers it uses.
"""
import contextlib
import json
import os
import signal
import subprocess
import time

import xvfb_smoke as smoke
from page_tree import RECORD_BUS, PageTree, bus_of

# Colours of the dark theme: the danger text of Deny (and of the removed-lines count).
DANGER = "e88b7f"

# A throw-away login keyring, unlocked, in the private D-Bus session the app runs in.
KEYRING = ('export XDG_RUNTIME_DIR="$VEXLO_TEST_RUNTIME"; '
           'eval "$(printf test-only | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; '
           'export GNOME_KEYRING_CONTROL; exec "$0"')


def danger_mask(path):
    """convert's arguments for an image white where `path` has the danger colour, black elsewhere."""
    return ["convert", path, "-fuzz", "10%", "-fill", "#ff00ff", "-opaque", f"#{DANGER}", "-fuzz", "0", "-fill", "black",
            "+opaque", "#ff00ff", "-fill", "white", "-opaque", "#ff00ff"]


def danger_pixels(path):
    r = subprocess.run([*danger_mask(path), "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True)
    return float(r.stdout.strip() or 0)


def lowest_danger_box(path, rows=18):
    """(x, y, w, h) of the danger-coloured pixels in the lowest `rows` rows that have any."""
    trimmed = lambda *extra: [int(v) for v in subprocess.run(
        [*danger_mask(path), *extra, "-trim", "-format", "%w %h %X %Y", "info:"], capture_output=True,
        text=True).stdout.split()]
    _, h, _, y = trimmed()
    top = y + h - rows
    w, h, x, y = trimmed("-crop", f"100000x{rows}+0+{top}")
    return x, y, w, h


def vexlo_pid(app):
    """The app's own process in its session (the session leader is dbus-run-session)."""
    for pid in app.session_processes():
        try:
            if os.readlink(f"/proc/{pid}/exe") in (os.path.realpath(smoke.BINARY), os.path.realpath(smoke.APP_BINARY)):
                return pid
        except OSError:
            pass
    return None


def terminate_in_session(app):
    """Ends the app by its own exit path; the session's bus (and keyring) end after it. The exit code."""
    pid = vexlo_pid(app)
    if pid:
        os.kill(pid, signal.SIGTERM)
        app.proc.wait(timeout=30)
    return app.terminate()


@contextlib.contextmanager
def ended_cleanly(app, service):
    """Around a test's work with the app and the fake service: a failure kills both; otherwise the app ends by its
    own exit path, and must end with exit code 0."""
    try:
        yield
    except BaseException:
        app.kill()
        service.close()
        raise
    code = terminate_in_session(app)
    service.close()
    assert code == 0, f"exit code {code}"


def chat_home(home):
    """Makes the runtime folder for the keyring and a data folder whose settings start in the dark English chat mode;
    (runtime, data)."""
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    data = os.path.join(home, "data", smoke.IDENT)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True, "lastMode": "chat"}, f)
    return runtime, data


def signed_in_window(display, app, service, home):
    """Signs in on the booted window of `app` (run with KEYRING) and waits for the composer; the window's
    (x, y, width, height, viewable, id)."""
    w = smoke.booted_window(display, app, os.path.join(home, "boot.png"))
    # The e-mail field has the focus on the sign-in screen; the token goes to the keyring.
    for keys in (["type", "e2e@example.com"], ["key", "Tab"], ["type", "secret"]):
        display.run("xdotool", keys[0], "--delay", "40", keys[1])
    signin = os.path.join(home, "signin.png")
    display.run("import", "-window", w[5], signin)
    display.run("xdotool", "key", "Return")
    smoke.wait_for("the signed-in page", lambda: any(r["path"] == "/api/usage" for r in service.requests()),
                   timeout=30)
    # The composer's row at the bottom of the window replaces the sign-in screen there.
    composer_row = (600, 60, w[2] // 2 - 300, w[3] - 90)
    shot = os.path.join(home, "composer.png")
    smoke.wait_for("the composer", lambda: smoke.region_changed(display, w[5], shot, signin, composer_row), timeout=30,
                   step=0.3)
    return w


def sse(event, body):
    return {"event": event, "data": body}


def say(text):
    """A scripted reply of the agent that says `text`."""
    return {"method": "POST", "path": "/api/agent",
            "parts": [sse("delta", {"text": text}), sse("done", {"finishReason": "stop"})]}


def project_and_service(home):
    """A project folder opened in code mode, ask mode, dark and English, and the fake service: (project, runtime,
    service)."""
    project = os.path.join(home, "project")
    os.makedirs(project)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    data = os.path.join(home, "data", smoke.IDENT)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True, "defaultMode": "ask", "lastProjectPath": project},
                  f)
    return project, runtime, smoke.FakeService()


def write_request(call_id, name, content, delay_ms=0):
    """A scripted reply of the agent that asks to write `content` to `name`, `delay_ms` late."""
    return {"method": "POST", "path": "/api/agent", "delay_ms": delay_ms, "parts": [
        sse("tool_call", {"id": call_id, "name": "write_file", "arguments": json.dumps({"path": name, "content": content})}),
        sse("done", {"finishReason": "tool_calls"})]}


def agent_bodies(service):
    return [json.loads(r["body"]) for r in service.requests() if r["path"] == "/api/agent"]


def key(display, *keys):
    display.run("xdotool", "key", "--delay", "40", *keys)


def typed(display, text):
    display.run("xdotool", "type", "--delay", "40", text)


def window_shot(display, wid, home):
    """(path, grab): a shot of window `wid` kept in `home`, which grab() takes anew (True once taken)."""
    shot = os.path.join(home, "shot.png")
    return shot, lambda: display.run("import", "-window", wid, shot).returncode == 0


def wait_for_card(shot, grab):
    """Waits for the approval card: it has come once its red counts and Deny are drawn."""
    smoke.wait_for("the approval card", lambda: grab() and danger_pixels(shot) > 20, timeout=30, step=0.2)


def app_with_keyring(display, home, service, runtime):
    return smoke.App(display, home, env={"VEXLO_API_URL": service.origin, "VEXLO_TEST_RUNTIME": runtime},
                     wrapper=["dbus-run-session", "--", "bash", "-c", KEYRING])


def test_approval_while_typing_in_the_real_window(display, home):
    project, runtime, service = project_and_service(home)
    service.control("script", [
        write_request("w1", "late.txt", "late\n"),
        say("Written."),
        say("Checked."),
    ])
    agent = lambda: agent_bodies(service)
    late = os.path.join(project, "late.txt")
    app = app_with_keyring(display, home, service, runtime)
    with ended_cleanly(app, service):
        w = signed_in_window(display, app, service, home)
        wid = w[5]
        shot, grab = window_shot(display, wid, home)

        key(display, "ctrl+l")
        typed(display, "write late.txt")
        key(display, "Return")
        typed(display, "and then ")
        wait_for_card(shot, grab)
        typed(display, "check it")
        key(display, "Return")
        display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "real-window-approval.png"))
        assert len(agent()) == 1 and not os.path.exists(late), (len(agent()), os.path.exists(late))

        # Deny is the lowest red text of the window: the first press opens the reason field. A card takes
        # no press before it has been shown for 500 ms.
        # Parts of the card drawn on first use (the diff view) can still move Deny: the place is read from two
        # window shots in a row that agree.
        time.sleep(0.6)
        boxes = []
        smoke.wait_for("the card to settle", lambda: grab() and boxes.append(lowest_danger_box(shot)) is None and
                       len(boxes) > 1 and boxes[-1] == boxes[-2], timeout=20, step=0.2)
        before = danger_pixels(shot)
        x, y, bw, bh = boxes[-1]
        smoke.click(display, wid, x + bw // 2, y + bh // 2)
        smoke.wait_for("the deny field", lambda: grab() and danger_pixels(shot) > before + 500,
                       timeout=20, step=0.2)
        display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "real-window-deny-field.png"))
        key(display, "Escape")
        smoke.wait_for("the field to close", lambda: grab() and danger_pixels(shot) < before + 200,
                       timeout=20, step=0.2)
        assert len(agent()) == 1 and not os.path.exists(late)

        # The run goes on: from Deny back to Allow once, which writes the file; the queued text follows.
        key(display, "shift+Tab", "shift+Tab", "Return")
        smoke.wait_for("the written file", lambda: os.path.exists(late), timeout=30)
        bodies = smoke.wait_for("the queued prompt", lambda: (b := agent()) and len(b) == 3 and b, timeout=30)
        assert bodies[2]["messages"][-1] == {"role": "user", "content": "and then check it"}, bodies[2]["messages"][-1]
        with open(late) as f:
            assert f.read() == "late\n"


def test_typing_goes_to_the_composer_after_a_card_is_answered(display, home):
    project, runtime, service = project_and_service(home)
    service.control("script", [
        # Late enough for the click below to come first.
        write_request("f1", "focus.txt", "focus\n", delay_ms=1500),
        say("Written."),
        say("Read you."),
    ])
    agent = lambda: agent_bodies(service)
    written = os.path.join(project, "focus.txt")
    app = app_with_keyring(display, home, service, runtime)
    with ended_cleanly(app, service):
        w = signed_in_window(display, app, service, home)
        wid = w[5]
        shot, grab = window_shot(display, wid, home)

        key(display, "ctrl+l")
        typed(display, "write focus.txt")
        key(display, "Return")
        smoke.wait_for("the prompt sent", lambda: len(agent()) == 1, timeout=30)
        # A click on the empty conversation takes the focus from the composer: the card takes it as it comes.
        smoke.click(display, wid, w[2] // 2 + 120, w[3] // 3)
        wait_for_card(shot, grab)
        # A card takes no press before it has been shown for 500 ms; Enter then allows the write.
        time.sleep(0.8)
        key(display, "Return")
        smoke.wait_for("the written file", lambda: os.path.exists(written), timeout=30)
        smoke.wait_for("the reply after the write", lambda: len(agent()) == 2, timeout=30)
        time.sleep(1.0)
        typed(display, "typed on")
        key(display, "Return")
        bodies = smoke.wait_for("the typed prompt", lambda: (b := agent()) and len(b) == 3 and b, timeout=30)
        assert bodies[2]["messages"][-1] == {"role": "user", "content": "typed on"}, bodies[2]["messages"][-1]
        display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "real-window-focus-after-card.png"))


def test_the_keyboard_reaches_the_approval_card_from_the_message_box(display, home):
    """With a card waiting and the message box focused, as a screen reader's user meets it: Tab goes to the card's
    first button and Shift+Tab to the card too (the permission mode stays as it was), each button saying what it
    does; Enter on the focused "Allow once" then allows the write."""
    project, runtime, service = project_and_service(home)
    service.control("script", [write_request("k1", "keys.txt", "keys\n"), say("Written.")])
    written = os.path.join(project, "keys.txt")
    bus_file = os.path.join(home, "bus")
    app = smoke.App(display, home, env={"VEXLO_API_URL": service.origin, "VEXLO_TEST_RUNTIME": runtime,
                                        "VEXLO_TEST_BUS_FILE": bus_file},
                    wrapper=["dbus-run-session", "--", "bash", "-c", RECORD_BUS + KEYRING])
    tree = None
    with ended_cleanly(app, service):
        try:
            signed_in_window(display, app, service, home)
            tree = PageTree(bus_of(bus_file))
            key(display, "ctrl+l")
            typed(display, "write keys.txt")
            key(display, "Return")
            # The card's buttons, as added to the page, say what they do.
            card = lambda nodes: {("push button", "Allow once: Create this file?"),
                                  ("push button", "Deny: Create this file?")} <= {(role, name) for role, name, _ in nodes}
            smoke.wait_for("the card's buttons", lambda: tree.ever_added(card), timeout=60, step=0.2)
            # The permission mode's picker is named by the mode in force.
            mode = lambda: [name for name in tree.find("combo box") if name in ("Ask", "Accept edits", "Plan")]
            assert mode() == ["Ask"], tree.find("combo box")

            def focus_from_the_box(*keys):
                """The name of what takes the focus when `keys` are pressed in the message box."""
                key(display, "ctrl+l")
                box = ("entry", "Send")
                # Told by its event, or (where it had the focus before the helper started) read from the tree.
                smoke.wait_for("the message box focused", lambda: tree.last_focus() == box or (
                    tree.last_focus() is None and box in tree.focused()), timeout=60, step=0.1)
                key(display, *keys)
                return smoke.wait_for("the focus moved", lambda: (f := tree.last_focus()) not in (box, None) and f,
                                      timeout=60, step=0.1)

            assert focus_from_the_box("Tab") == ("push button", "Allow once: Create this file?"), tree.last_focus()
            assert focus_from_the_box("shift+Tab")[1] in ("Allow once: Create this file?",
                                                         "Deny: Create this file?"), tree.last_focus()
            assert mode() == ["Ask"], mode()
            assert not os.path.exists(written)
            focus_from_the_box("Tab")
            # A card takes no press before it has been shown for 500 ms: long past here.
            key(display, "Return")
            smoke.wait_for("the written file", lambda: os.path.exists(written), timeout=30)
        finally:
            if tree:
                tree.close()
