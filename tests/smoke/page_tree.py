"""What the page in the real window shows, read from its accessibility tree
(AT-SPI, on the app's own session bus) rather than from pixels: the window
tests wait on the page's own elements this way.

`PageTree(bus)` runs this file as a helper under the system's Python (which
has the AT-SPI bindings, python3-gi) and talks to it by lines of JSON:

- it writes {"added": [[role, name, text], …]} for every subtree added to the
  page (each node's role, name and own text, in document order, after those
  of the node it was added to), from the moment it starts,
  so that a toast the page shows and takes away again is on record (each
  subtree is read as its event is handled, a moment after the page added it);
- asked {"find": role}, it answers {"found": [name, …]}: the names of the
  page's nodes of that role now; asked {"fields": role}, each one's name,
  text and selected range instead; asked {"focused": true}, the role and
  name of each node that has the keyboard focus;
- it writes {"focus": [role, name]} each time a node of the page takes the
  keyboard focus, from the moment it starts.

Nothing in the app is opened for it: the accessibility tree is what a screen
reader of the same user's session reads.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

SYSTEM_PYTHON = "/usr/bin/python3"
# A page's tree is small; a node deeper than this is no part of what the tests look for.
MAX_DEPTH = 80
MAX_TEXT = 4000


class PageTree:
    """The helper, on the session bus at `bus` (the app's)."""

    def __init__(self, bus):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus)
        env.pop("NO_AT_BRIDGE", None)
        self.proc = subprocess.Popen([SYSTEM_PYTHON, "-u", os.path.abspath(__file__), "--serve"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.added = []
        self.focus = None
        self.answers = queue.Queue()
        self.lock = threading.Lock()
        self.listening = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        # Nothing the page adds or focuses is told before the helper listens: a test that acts at once (and a
        # loaded machine may start the helper late) would otherwise wait for an event that came before it.
        if not self.listening.wait(timeout=180) or self.proc.poll() is not None:
            self.close()
            raise RuntimeError("the accessibility helper never listened")

    def _read(self):
        for line in self.proc.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if "listening" in message:
                self.listening.set()
            elif "focus" in message:
                with self.lock:
                    self.focus = tuple(message["focus"])
            elif "added" in message:
                with self.lock:
                    self.added.append([tuple(node) for node in message["added"]])
            else:
                self.answers.put(message)
        self.listening.set()
        self.answers.put(None)

    def _ask(self, request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        # Generous: a walk of the whole tree on a loaded machine is slow, and only a helper that hangs reaches it.
        answer = self.answers.get(timeout=180)
        if answer is None:
            raise RuntimeError("the accessibility helper ended")
        return answer["found"]

    def find(self, role):
        """The names of the page's nodes of `role` now (a list; empty when none)."""
        return self._ask({"find": role})

    def fields(self, role="entry"):
        """(name, text, selection start, selection end) of each of the page's nodes of `role` (text fields) now."""
        return [tuple(field) for field in self._ask({"fields": role})]

    def last_focus(self):
        """(role, name) of the node that last took the keyboard focus, as its event told; None before any."""
        with self.lock:
            return self.focus

    def focused(self):
        """[(role, name)] of the page's nodes that have the keyboard focus now."""
        return [tuple(node) for node in self._ask({"focused": True})]

    def ever_added(self, check):
        """True once a subtree added to the page since the helper started, with the node it was added to, satisfies
        `check` (a list of (role, name, text))."""
        with self.lock:
            return any(check(nodes) for nodes in self.added)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


def bus_of(path, timeout=60):
    """The session bus address a wrapper of the app wrote to `path`, once it is there."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        except FileNotFoundError:
            pass
        time.sleep(0.1)
    raise TimeoutError(f"no session bus address in {path}")


# The shell words that write the session bus's address to the file named by
# VEXLO_TEST_BUS_FILE (whole, by a rename) and take the name out of the app's
# environment: to begin a `bash -c` script run in the app's D-Bus session.
RECORD_BUS = ('printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$VEXLO_TEST_BUS_FILE.part" && '
              'mv "$VEXLO_TEST_BUS_FILE.part" "$VEXLO_TEST_BUS_FILE"; unset VEXLO_TEST_BUS_FILE; ')


def serve():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    def out(message):
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()

    def text_of(node):
        """The text `node` holds itself (its Text interface), cut at MAX_TEXT characters; "" for none."""
        try:
            return Atspi.Text.get_text(node, 0, MAX_TEXT) or "" if node.get_text_iface() else ""
        except GLib.Error:
            return ""

    def nodes(node, depth=0):
        """(role, name, text) of `node` and everything under it, in document order."""
        if node is None or depth > MAX_DEPTH:
            return []
        try:
            found = [(node.get_role_name(), node.get_name() or "", text_of(node))]
            count = node.get_child_count()
        except GLib.Error:
            return []
        for i in range(count):
            try:
                found += nodes(node.get_child_at_index(i), depth + 1)
            except GLib.Error:
                pass
        return found

    def own(node):
        """[(role, name, text)] of `node` alone; [] when it is gone."""
        try:
            return [(node.get_role_name(), node.get_name() or "", text_of(node))] if node is not None else []
        except GLib.Error:
            return []

    def on_added(event):
        # The node added to comes first: the page folds the words of a child without a role of its own (a
        # toast's) into its parent's text, and only the child's buttons are added as nodes of their own.
        if event.type.startswith("object:children-changed:add") and event.any_data is not None:
            out({"added": own(event.source) + nodes(event.any_data)})

    listener = Atspi.EventListener.new(on_added)
    listener.register("object:children-changed")

    def on_focus(event):
        if event.detail1 == 1 and event.source is not None:
            try:
                out({"focus": [event.source.get_role_name(), event.source.get_name() or ""]})
            except GLib.Error:
                pass

    focus_listener = Atspi.EventListener.new(on_focus)
    focus_listener.register("object:state-changed:focused")

    def on_request(channel, _condition):
        line = channel.readline()
        if not line:
            Atspi.event_quit()
            return False
        request = json.loads(line)
        role = request.get("find") or request.get("fields")
        desktop = Atspi.get_desktop(0)
        found = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            # Read anew, not from what an earlier walk kept of it.
            app.clear_cache()
            if "focused" in request:
                found += [node for node in all_nodes(app) if has_focus(node)]
            else:
                found += [node for node in all_nodes(app) if node.get_role_name() == role]
        if "focused" in request:
            out({"found": [[node.get_role_name(), node.get_name() or ""] for node in found]})
        elif "find" in request:
            out({"found": [node.get_name() or "" for node in found]})
        else:
            out({"found": [[node.get_name() or "", text_of(node), *selection_of(node)] for node in found]})
        return True

    def has_focus(node):
        try:
            return node.get_state_set().contains(Atspi.StateType.FOCUSED)
        except GLib.Error:
            return False

    def all_nodes(node, depth=0):
        if node is None or depth > MAX_DEPTH:
            return []
        found = [node]
        try:
            for i in range(node.get_child_count()):
                found += all_nodes(node.get_child_at_index(i), depth + 1)
        except GLib.Error:
            pass
        return found

    def selection_of(node):
        """[start, end] of the first selected range of `node`'s text; [caret, caret] with none."""
        try:
            if Atspi.Text.get_n_selections(node) > 0:
                chosen = Atspi.Text.get_selection(node, 0)
                return [chosen.start_offset, chosen.end_offset]
            caret = Atspi.Text.get_caret_offset(node)
            return [caret, caret]
        except GLib.Error:
            return [-1, -1]

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_request)
    out({"listening": True})
    Atspi.event_main()


if __name__ == "__main__" and sys.argv[1:] == ["--serve"]:
    serve()
