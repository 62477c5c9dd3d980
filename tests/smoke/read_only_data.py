"""A data folder the app cannot write, in the real window, signed in through a
real Secret Service: a sent message gets its reply on screen and the refused
save says so in an error toast; the text typed next waits in the message box;
once the folder can be written again, the next save stores the whole chat.

The folder is made read-only by a read-only bind mount in a private mount
namespace of the app (unshare -m), or, where mounting is refused, by the
immutable flag (chattr +i).

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import glob
import json
import os
import subprocess

import xvfb_smoke as smoke
from page_tree import RECORD_BUS, PageTree, bus_of
from run_window import KEYRING, chat_home, signed_in_window, terminate_in_session, vexlo_pid

# Binds `$1` read-only onto itself in the mount namespace of this process, then runs the rest of the arguments.
READ_ONLY_BIND = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"'


def can_mount():
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", READ_ONLY_BIND, "sh", "/", "true"],
                           capture_output=True)
    return probe.returncode == 0


class ReadOnly:
    """`folder` unwritable for the app from its start until `lift` (for the mount: in the app's namespace only)."""

    def __init__(self, folder):
        self.folder = folder
        self.mounted = can_mount()
        self.frozen = False
        if not self.mounted:
            subprocess.run(["chattr", "+i", folder], check=True)
            self.frozen = True

    def wrapper(self):
        return ["unshare", "-m", "--propagation", "private", "sh", "-c", READ_ONLY_BIND, "sh",
                self.folder] if self.mounted else []

    def lift(self, app):
        if self.mounted:
            pid = smoke.wait_for("the app's process", lambda: vexlo_pid(app), timeout=10)
            subprocess.run(["nsenter", "-t", str(pid), "-m", "mount", "-o", "remount,bind,rw", self.folder, self.folder],
                           check=True)
        elif self.frozen:
            subprocess.run(["chattr", "-i", self.folder], check=True)
            self.frozen = False


def stored_chats(data):
    """{session id: its prompts} of every stored session document."""
    chats = {}
    for path in glob.glob(os.path.join(data, "sessions", "*", "*.json")):
        if os.path.basename(path) != "index.json":
            with open(path) as f:
                doc = json.load(f)
            chats[doc["id"]] = [turn["prompt"] for turn in doc["turns"]]
    return chats


def test_a_read_only_data_folder_keeps_the_chat_and_says_why(display, home):
    runtime, data = chat_home(home)
    service = smoke.FakeService()
    chats = lambda: [json.loads(r["body"]) for r in service.requests() if r["path"] == "/api/chat"]
    key = lambda *keys: display.run("xdotool", "key", "--delay", "40", *keys)
    typed = lambda text: display.run("xdotool", "type", "--delay", "40", text)

    read_only = ReadOnly(data)
    bus_file = os.path.join(home, "bus")
    app = smoke.App(display, home, env={"VEXLO_API_URL": service.origin, "VEXLO_TEST_RUNTIME": runtime,
                                        "VEXLO_TEST_BUS_FILE": bus_file},
                    wrapper=[*read_only.wrapper(), "dbus-run-session", "--", "bash", "-c", RECORD_BUS + KEYRING])
    tree = None
    try:
        wid = signed_in_window(display, app, service, home)[5]
        # The page's accessibility tree records every toast it shows from here on, however briefly.
        tree = PageTree(bus_of(bus_file))

        key("ctrl+l")
        typed("first question")
        key("Return")
        smoke.wait_for("the reply", lambda: len(chats()) == 1, timeout=30)
        # The refused save's error toast names the folder and the cause (not a bare "Something went wrong").
        toast = lambda nodes: any(f"Couldn't save this chat in {data}: " in text and
                                  "It stays on screen and is saved in full once saving works again." in text
                                  for _, _, text in nodes)
        smoke.wait_for("the error toast", lambda: tree.ever_added(toast), timeout=30, step=0.1)
        display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "real-window-save-refused.png"))
        assert stored_chats(data) == {}, stored_chats(data)

        typed("second question")
        read_only.lift(app)
        key("Return")
        bodies = smoke.wait_for("the second message", lambda: (b := chats()) and len(b) == 2 and b, timeout=30)
        # The first turn stayed, and so did the text typed while the save was refused.
        assert [m["content"] for m in bodies[1]["messages"]] == ["first question", "Merhaba, dünya.", "second question"], \
            bodies[1]["messages"]
        smoke.wait_for("the whole chat stored", lambda: list(stored_chats(data).values()) ==
                       [["first question", "second question"]], timeout=30)
    except BaseException:
        app.kill()
        service.close()
        raise
    finally:
        if tree:
            tree.close()
        if read_only.frozen:
            subprocess.run(["chattr", "-i", data])
    code = terminate_in_session(app)
    service.close()
    assert code == 0, f"exit code {code}"
