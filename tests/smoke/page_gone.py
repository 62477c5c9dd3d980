"""The page's process killed while its turn works, in the real window: what
the page started natively (an approved command's whole tree) ends with it;
the page loaded again opens the session that was shown, its turn stopped
with the reason (in English and in Turkish) and its prompt kept for the
model; a link sent once the killed page's process is gone, or to the page
as its process dies, reaches the page loaded again. Every step waits for a
state (what was drawn, stored, sent, or became of a process), not a time.

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import glob
import json
import os
import signal
import subprocess
import time

import xvfb_smoke as smoke
from page_crash import message, page_processes
from run_window import (app_with_keyring, danger_pixels, ended_cleanly, key, project_and_service, signed_in_window,
                        sse, typed, wait_for_card, window_shot)
from xdisplay import processes_marked

REASON = {"en": "The window reloaded; the run was stopped.", "tr": "Pencere yeniden yüklendi; çalışma durduruldu."}


def tree_command(mark):
    """A command whose tree is five processes (a shell and four sleeps, one of them out of the shell's reach)."""
    return f"sh -c 'sleep {mark}1 & sleep {mark}2 & (sleep {mark}3 &); sleep {mark}4'"


def allow_box(path, window):
    """(x, y) of the middle of the card's "Allow once" button: the mint pixels of the window's lower half, left of its
    middle (the send button, mint too, is at the right)."""
    w, h = window[2], window[3]
    crop = f"{w // 2}x{h // 2 - 120}+0+{h // 2}"
    r = subprocess.run(["convert", path, "-crop", crop, "+repage", "-fuzz", "6%", "-fill", "white", "-opaque", "#6fddae",
                        "-fill", "black", "+opaque", "white", "-trim", "-format", "%w %h %X %Y", "info:"],
                       capture_output=True, text=True)
    bw, bh, x, y = [int(v) for v in r.stdout.split()]
    return x + bw // 2, h // 2 + y + bh // 2


def allow_until_it_runs(display, window, shot, grab, mark):
    """Presses the card's "Allow once" until the command marked `mark` runs. A card takes no press before it has
    been shown for 500 ms (a loaded machine may draw it late), so it is pressed again, but only while it is still
    up: once answered, it goes."""
    def runs():
        if processes_marked(mark):
            return True
        if grab() and danger_pixels(shot) > 20:
            smoke.click(display, window[5], *allow_box(shot, window))
        return False

    smoke.wait_for("the command started from its card", runs, timeout=120, step=0.5)


def settled_shot(display, wid, path):
    """A shot of window `wid` into `path` once two shots in a row show the same pixels (the page has drawn)."""
    seen = []

    def settled():
        if display.run("import", "-window", wid, path).returncode != 0:
            return False
        r = subprocess.run(["identify", "-format", "%#", path], capture_output=True, text=True)
        seen.append(r.stdout.strip())
        return len(seen) > 1 and seen[-1] and seen[-1] == seen[-2]

    smoke.wait_for("the window to settle", settled, timeout=60, step=0.3)


def send_until(display, chats, count):
    """Presses Return until `count` chats have reached the service: the message box sends once it holds the
    draft the page put there (an empty one sends nothing)."""
    def sent():
        key(display, "Return")
        return len(chats()) >= count

    smoke.wait_for(f"the draft sent ({count})", sent, timeout=60, step=1.0)


def running_command(call_id, command):
    return {"method": "POST", "path": "/api/agent", "parts": [
        sse("delta", {"text": "Starting it."}),
        sse("tool_call", {"id": call_id, "name": "run_command", "arguments": json.dumps({"command": command})}),
        sse("done", {"finishReason": "tool_calls"})]}


def stored(data, prompt):
    """(document, turn) of the stored session whose turn has `prompt`; (None, None) when none has."""
    for path in glob.glob(os.path.join(data, "sessions", "*", "*.json")):
        if os.path.basename(path) == "index.json":
            continue
        try:
            with open(path) as f:
                doc = json.load(f)
        except (OSError, ValueError):
            continue
        for turn in doc.get("turns", []):
            if turn.get("prompt") == prompt:
                return doc, turn
    return None, None


def stopped_with_reason(data, prompt, lang):
    """True once the stored turn of `prompt` is stopped with the reason, each open call saying it, and the prompt
    is in the history the model gets."""
    doc, turn = stored(data, prompt)
    if not turn or turn["status"] != "aborted":
        return False
    notices = [b["text"] for b in turn["blocks"] if b["type"] == "notice"]
    calls = [(b["status"], b.get("result")) for b in turn["blocks"] if b["type"] == "tool"]
    asked = [m["content"] for m in doc.get("api", []) if m["role"] == "user"]
    return notices == [REASON[lang]] and calls == [("stopped", REASON[lang])] and prompt in asked


def page_loaded_again(display, app, wid, old, reloaded_before):
    """Waits for the page loaded again after its process `old` was killed, by itself or from the message (whose
    default button loads it again), and says which. The program puts the message up only for a page that ends again
    within 30 s of its last reload, which began no earlier than `reloaded_before` (the monotonic time before the
    previous kill, or None for a page never loaded again): a page back without the message must have ended later."""
    answered = []

    def back():
        dialog = message(display, wid)
        if dialog:
            display.run("xdotool", "windowactivate", "--sync", dialog)
            display.run("xdotool", "key", "Return")
            answered.append(dialog)
            return False
        return (now := page_processes(app)) and now != old

    smoke.wait_for("the page loaded again", back, timeout=120, step=0.1)
    if not answered:
        assert reloaded_before is None or time.monotonic() - reloaded_before >= 30, "ended again soon, no message"
    return bool(answered)


def store_language(data, lang):
    path = os.path.join(data, "settings.json")
    with open(path) as f:
        settings = json.load(f)
    settings.update(lang=lang, langExplicit=True)
    with open(path, "w") as f:
        json.dump(settings, f)


def test_the_page_loaded_again_stops_its_command_and_opens_its_session(display, home):
    project, runtime, service = project_and_service(home)
    data = os.path.join(home, "data", smoke.IDENT)
    app = app_with_keyring(display, home, service, runtime)
    with ended_cleanly(app, service):
        w = signed_in_window(display, app, service, home)
        wid = w[5]
        shot, grab = window_shot(display, wid, home)
        reloaded_before = None
        for n, lang in enumerate(("en", "tr")):
            mark = 37100 + n
            prompt = f"start the tree {n}"
            service.control("script", [running_command(f"t{n}", tree_command(mark))])
            key(display, "ctrl+l")
            typed(display, prompt)
            key(display, "Return")
            wait_for_card(shot, grab)
            allow_until_it_runs(display, w, shot, grab, mark)
            smoke.wait_for("the command's tree", lambda: len(processes_marked(mark)) >= 5, timeout=30, step=0.1)
            store_language(data, lang)

            old = page_processes(app)
            assert len(old) == 1, old
            killed = time.monotonic()
            os.kill(old[0], signal.SIGKILL)
            # Ended again within 30 s of the last reload (unless a loaded machine took longer): the message.
            page_loaded_again(display, app, wid, old, reloaded_before)
            reloaded_before = killed
            # Nothing the page started outlives its going.
            left = smoke.wait_for("the tree's end", lambda: not processes_marked(mark), timeout=2, step=0.05)
            assert left, processes_marked(mark)
            try:
                smoke.wait_for(f"the session shown again, its turn stopped with the reason ({lang})",
                               lambda: stopped_with_reason(data, prompt, lang), timeout=60, step=0.3)
            except AssertionError:
                print("stored:", json.dumps(stored(data, prompt))[:2000])
                raise
            settled_shot(display, wid, os.path.join(smoke.SHOTS, f"page-reloaded-stopped-turn-{lang}.png"))

        # A link sent once the page's process is gone (the program may not have heard of it yet) waits for the page
        # loaded again (here from the message when the process ended again within 30 s), which opens a new chat
        # holding its draft.
        store_language(data, "en")
        old = page_processes(app)
        killed = time.monotonic()
        os.kill(old[0], signal.SIGKILL)
        smoke.wait_for("the page's process to end", lambda: old[0] not in page_processes(app), timeout=60, step=0.005)
        env = smoke.window_env(display.name, home)
        r = subprocess.run([smoke.BINARY, "vexlo://chat/new?draft=sent-during-the-reload"], env=env, capture_output=True,
                           text=True, timeout=60)
        assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
        page_loaded_again(display, app, wid, old, reloaded_before)
        reloaded_before = killed
        settings = os.path.join(data, "settings.json")
        smoke.wait_for("the link's new chat", lambda: json.load(open(settings)).get("lastMode") == "chat", timeout=60,
                       step=0.3)
        chats = lambda: [json.loads(r["body"])["messages"][-1]["content"] for r in service.requests()
                         if r["path"] == "/api/chat"]
        send_until(display, chats, 1)
        assert chats() == ["sent-during-the-reload"], chats()

        # A link sent to the page as its process dies: the event goes to a process that is stopped, then killed,
        # before the program hears of its end. The link is kept until a page has shown it, so the page loaded
        # again opens the new chat holding its draft.
        # The running program hands the link on, on its own loop after the launch has ended, right after it shows
        # the window: minimised first, the window shown again says the link has gone to the stopped page.
        display.run("xdotool", "windowminimize", "--sync", wid)
        smoke.wait_for("the window minimised", lambda: smoke.hidden(display, wid), timeout=60, step=0.1)
        old = page_processes(app)
        os.kill(old[0], signal.SIGSTOP)
        r = subprocess.run([smoke.BINARY, "vexlo://chat/new?draft=sent-as-the-page-died"], env=env, capture_output=True,
                           text=True, timeout=60)
        assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
        smoke.wait_for("the window shown for the link", lambda: not smoke.hidden(display, wid), timeout=60, step=0.05)
        os.kill(old[0], signal.SIGKILL)
        page_loaded_again(display, app, wid, old, reloaded_before)
        send_until(display, chats, 2)
        assert chats() == ["sent-during-the-reload", "sent-as-the-page-died"], chats()
