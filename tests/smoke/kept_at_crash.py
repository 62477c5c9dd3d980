"""What the user typed and read outlives the page's process, in the real window:
a chat's answer streams, the user reads part of it and types the next question
without sending it; the page's process is killed; the page loaded again shows
the chat with its turn stopped and the part that was read, and the message box
holds the unsent question, which Enter sends with the part read in the
history.

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import glob
import json
import os
import signal

import xvfb_smoke as smoke
from page_crash import page_processes
from page_gone import REASON, stored
from run_window import app_with_keyring, chat_home, ended_cleanly, key, signed_in_window, sse, typed

READ = "The first paragraph of the answer, read before the crash."


def held_answer(seconds):
    """A chat answer that streams its first paragraph and then holds the stream open for `seconds`."""
    return {"method": "POST", "path": "/api/chat",
            "parts": [sse("delta", {"text": READ}), {"sleep_ms": seconds * 1000}, sse("done", {"finishReason": "stop"})]}


def stored_draft(data):
    """The drafts of the user's drafts document: {session: text}."""
    for path in glob.glob(os.path.join(data, "local", "*drafts.json")):
        try:
            with open(path) as f:
                return {d["session"]: d["text"] for d in json.load(f).get("drafts", [])}
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            return {}
    return {}


def test_the_draft_and_the_streamed_answer_outlive_the_page(display, home):
    runtime, data = chat_home(home)
    service = smoke.FakeService()
    app = app_with_keyring(display, home, service, runtime)
    with ended_cleanly(app, service):
        wid = signed_in_window(display, app, service, home)[5]
        prompt = "tell me a long story"
        service.control("script", [held_answer(30)])
        typed(display, prompt)
        key(display, "Return")

        def streamed():
            _, turn = stored(data, prompt)
            return turn and any(b.get("type") == "text" and b.get("text") == READ for b in turn["blocks"])

        smoke.wait_for("the answer read so far stored", streamed, timeout=60, step=0.2)
        doc, _ = stored(data, prompt)
        typed(display, "and then what happened")
        smoke.wait_for("the unsent question stored", lambda: stored_draft(data).get(doc["id"]) == "and then what happened",
                       timeout=60, step=0.2)

        old = page_processes(app)
        assert len(old) == 1, old
        os.kill(old[0], signal.SIGKILL)
        smoke.wait_for("the page loaded again", lambda: (now := page_processes(app)) and now != old, timeout=60,
                       step=0.05)

        def stopped_with_what_was_read():
            _, turn = stored(data, prompt)
            texts = [b.get("text") for b in turn["blocks"]] if turn else []
            return turn and turn["status"] == "aborted" and READ in texts and REASON["en"] in texts

        smoke.wait_for("the chat shown again, its turn stopped with what was read", stopped_with_what_was_read,
                       timeout=60, step=0.3)

        # The message box holds the unsent question: Enter sends it, the part read in the history before it.
        service.control("script", [{"method": "POST", "path": "/api/chat",
                                    "parts": [sse("delta", {"text": "Then the end."}), sse("done", {"finishReason": "stop"})]}])
        chats = lambda: [json.loads(r["body"])["messages"] for r in service.requests() if r["path"] == "/api/chat"]

        key(display, "Return")
        smoke.wait_for("the unsent question sent from the message box", lambda: len(chats()) == 2, timeout=60, step=0.3)
        assert chats()[1][-3:] == [{"role": "user", "content": prompt}, {"role": "assistant", "content": READ},
                                   {"role": "user", "content": "and then what happened"}], chats()[1]
        display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "page-reloaded-draft-sent.png"))
