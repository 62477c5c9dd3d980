"""A small desktop for tests of the real app, inside one D-Bus session
(run under dbus-run-session): Xvfb with openbox as window manager, Debian's
notification-daemon with dbus-monitor recording every Notify call, and, on
demand, a StatusNotifierWatcher stand-in so that a tray icon can register.

ProbeApp runs build/tests/vexlo-probe (the app with a probe page, see
probe_main.cpp) with its own scratch HOME and XDG folders, and drives it:
commands through the page, windows through xdotool, xprop, wmctrl and
xwininfo, the tray menu through gdbus.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import xdisplay  # noqa: E402

IDENT = "app.vexlo.desktop"
NOTIFICATION_DAEMON = "/usr/lib/notification-daemon/notification-daemon"


def wait_for(what, predicate, timeout=30.0, step=0.05):
    """Waits as the window tests do, only checking more often."""
    return xdisplay.wait_for(what, predicate, timeout, step)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Desktop:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.fixture = os.path.join(self.build, "tests", "vexlo-desktop-fixture")
        self.dir = tempfile.mkdtemp(prefix="vexlo-desktop-")
        self.procs = []
        self.xvfb, self.display = xdisplay.start_xvfb()
        # No accessibility bus: nothing here needs one.
        self.env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1")
        for name in ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        if not self.env.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("no session bus: run under dbus-run-session")
        self.keep_services_home()
        self.spawn(["openbox", "--sm-disable"])
        wait_for("openbox", lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout)
        self.spawn([NOTIFICATION_DAEMON])
        wait_for("the notification server", lambda: self.name_has_owner("org.freedesktop.Notifications"))
        self.monitor_log = os.path.join(self.dir, "notify.log")
        self.monitor = self.spawn(
            ["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=open(self.monitor_log, "w"))
        wait_for("dbus-monitor", lambda: os.path.getsize(self.monitor_log) > 0)
        self.watcher = None
        self.watcher_lines = []
        self.apps = []

    def keep_services_home(self):
        """The services the bus starts on demand (the Secret Service's
        gnome-keyring, dconf) start with this environment's home and XDG
        folders, and a runtime folder of this desktop's, in place of those the
        bus itself was started with (the user's)."""
        runtime = os.path.join(self.dir, "run")
        os.makedirs(runtime, mode=0o700)
        names = ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")
        values = {name: self.env[name] for name in names if name in self.env}
        values["XDG_RUNTIME_DIR"] = runtime
        entries = ", ".join(f"{json.dumps(k)}: {json.dumps(v)}" for k, v in values.items())
        r = self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                     "{" + entries + "}")
        if r.returncode != 0:
            raise RuntimeError(f"the session bus kept its own environment: {r.stderr}")

    def spawn(self, args, stdout=subprocess.DEVNULL, stdin=None):
        proc = subprocess.Popen(args, env=self.env, stdout=stdout, stderr=subprocess.DEVNULL, stdin=stdin)
        self.procs.append(proc)
        return proc

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)

    def name_has_owner(self, name):
        r = self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name)
        return "true" in r.stdout

    # --- the panel's watcher ------------------------------------------------

    def start_watcher(self):
        self.watcher = self.spawn([self.fixture, "watcher"], stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        os.set_blocking(self.watcher.stdout.fileno(), False)
        wait_for("the watcher", lambda: "ready" in self.read_watcher())

    def read_watcher(self):
        chunk = self.watcher.stdout.read() if self.watcher else None
        if chunk:
            self.watcher_lines += chunk.decode().splitlines()
        return self.watcher_lines

    def stop_watcher(self):
        if self.watcher:
            self.watcher.stdin.close()
            self.watcher.wait(timeout=10)
            self.watcher = None
            self.watcher_lines = []
            wait_for("the watcher to leave the bus", lambda: not self.name_has_owner("org.kde.StatusNotifierWatcher"))

    def tray_item(self, count=1):
        """(bus name, object path) of the count-th tray icon registered."""
        items = wait_for("a tray icon to register",
                         lambda: (lines := [l for l in self.read_watcher() if l.startswith("item ")])
                         and len(lines) >= count and lines)
        _, name, path = items[count - 1].split()
        return name, path

    # --- another program's hot key -------------------------------------------

    def grab_key(self, keycode, modifiers):
        proc = self.spawn([self.fixture, "grab", str(keycode), str(modifiers)], stdout=subprocess.PIPE,
                          stdin=subprocess.PIPE)
        line = proc.stdout.readline().decode().strip()
        assert line == "grabbed", line
        return proc

    # --- notifications ------------------------------------------------------

    def notifications(self):
        """(summary, body) of every Notify call so far."""
        out = []
        strings = None
        with open(self.monitor_log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("method call") and "member=Notify" in line:
                    strings = []
                    out.append(strings)
                elif strings is not None and line.startswith("   string \""):
                    strings.append(line.strip()[len('string "'):-1])
        return [(s[2], s[3]) for s in out if len(s) >= 4]

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        stop(self.xvfb)
        shutil.rmtree(self.dir, ignore_errors=True)


class ProbeApp:
    """One run of the probe app in a scratch home of its own."""

    def __init__(self, desktop, *args, shell=None, home=None, binary=None, env=None):
        self.desktop = desktop
        self.home = home or tempfile.mkdtemp(prefix="vexlo-probe-", dir=desktop.dir)
        self.data = os.path.join(self.home, "data", IDENT)
        self.config = os.path.join(self.home, "config")
        if shell is not None:
            os.makedirs(self.data, exist_ok=True)
            with open(os.path.join(self.data, "shell.json"), "w") as f:
                json.dump(shell, f)
        self.env = dict(desktop.env, XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CONFIG_HOME=self.config,
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"), HOME=os.path.join(self.home, "home"),
                        **(env or {}))
        self.log_path = os.path.join(self.home, "app.log")
        self.log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        self.log = open(self.log_path, "ab")
        self.binary = binary or os.path.join(desktop.build, "tests", "vexlo-probe")
        self.proc = subprocess.Popen([self.binary, *args], env=self.env, stdin=subprocess.PIPE, stdout=self.log,
                                     stderr=self.log, start_new_session=True,
                                     preexec_fn=xdisplay.termination_signals_at_their_defaults)
        self.next_id = 1
        self.wid = None
        desktop.apps.append(self)

    # --- the page -----------------------------------------------------------

    def out(self):
        try:
            with open(os.path.join(self.data, "local", "probe-out.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_ready(self):
        wait_for("the probe page", lambda: (o := self.out()) and o.get("ready"), timeout=60)

    def send(self, cmd, args=None):
        call_id = str(self.next_id)
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": call_id, "cmd": cmd, "args": args or {}}) + "\n").encode())
        self.proc.stdin.flush()
        return call_id

    def call(self, cmd, args=None):
        """The reply {ok, value} of one command called by the page."""
        call_id = self.send(cmd, args)
        return wait_for(f"the reply to {cmd}", lambda: (o := self.out()) and o["results"].get(call_id))

    def ok(self, cmd, args=None):
        reply = self.call(cmd, args)
        assert reply["ok"], (cmd, reply)
        return reply["value"]

    def events(self):
        o = self.out()
        return [e["payload"] for e in o["events"] if e["event"] == "shell-action"] if o else []

    def shell_json(self):
        with open(os.path.join(self.data, "shell.json")) as f:
            return json.load(f)

    # --- the window ---------------------------------------------------------

    def window(self):
        """The X window of window "main"; None until it was first shown."""
        if self.wid is None:
            # Titled "Vexlo" to the letter (xdotool ignores case: GDK's
            # leader window is "vexlo"), and not the tray's fallback icon.
            for wid in self.desktop.run("xdotool", "search", "--name", "^Vexlo$").stdout.split():
                props = self.desktop.run("xprop", "-id", wid, "WM_NAME", "WM_CLASS").stdout
                if '= "Vexlo"' in props and "tray-" not in props:
                    self.wid = wid
        return self.wid

    def geometry(self):
        r = self.desktop.run("xwininfo", "-id", self.wid)
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", r.stdout).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y")

    def state(self):
        """"active", "shown" (mapped, not focused), "iconic" or "hidden"."""
        if self.window() is None:
            return "hidden"
        r = self.desktop.run("xprop", "-id", self.wid, "WM_STATE")
        if "Iconic" in r.stdout:
            return "iconic"
        if "Normal" not in r.stdout:
            return "hidden"
        active = self.desktop.run("xdotool", "getactivewindow").stdout.strip()
        return "active" if active == self.wid else "shown"

    def wait_state(self, state, timeout=20):
        return wait_for(f"the window to be {state} (it is {self.state()})", lambda: self.state() == state,
                        timeout=timeout)

    def key(self, keys):
        self.desktop.run("xdotool", "key", keys)

    # --- the tray -----------------------------------------------------------

    def tray_menu(self, count=1):
        name, path = self.desktop.tray_item(count)
        r = self.desktop.run("gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
        menu = re.search(r"objectpath '([^']+)'", r.stdout).group(1)
        return name, menu

    def tray_property(self, prop, count=1):
        name, path = self.desktop.tray_item(count)
        r = self.desktop.run("gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", prop)
        return r.stdout

    def tray_middle_click(self):
        name, path = self.desktop.tray_item()
        r = self.desktop.run("gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                             "org.kde.StatusNotifierItem.SecondaryActivate", "--", "0", "0")
        assert r.returncode == 0, r.stderr

    def tray_layout(self):
        """[(id, label or "-" for a separator)] of the tray menu, in order."""
        name, menu = self.tray_menu()
        r = self.desktop.run("gdbus", "call", "--session", "--dest", name, "--object-path", menu, "--method",
                             "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        items = []
        for item_id, props in re.findall(r"<\((\d+), \{([^{}]*)\}", r.stdout):
            if "'separator'" in props:
                items.append((int(item_id), "-"))
                continue
            label = re.search(r"'label': <(['\"])(.*?)\1>", props)
            items.append((int(item_id), label.group(2) if label else ""))
        return items

    def tray_click(self, label):
        name, menu = self.tray_menu()
        item_id = next(i for i, text in self.tray_layout() if text == label)
        r = self.desktop.run("gdbus", "call", "--session", "--dest", name, "--object-path", menu, "--method",
                             "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", "<0>", "0")
        assert r.returncode == 0, r.stderr

    # --- the end ------------------------------------------------------------

    def wait_exit(self, timeout=30):
        code = self.proc.wait(timeout=timeout)
        self.log.close()
        return code

    def quit_end(self):
        """How this run's quit ended the program, as it wrote to its log ("the page finished", "its bound", …); None
        when it wrote no such line."""
        return xdisplay.quit_end(self.log_path, self.log_start)

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        """Ends the app and whatever it started (its web view's processes)."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()
        self.log.close()

    def log_text(self):
        with open(os.path.join(self.home, "app.log"), errors="replace") as f:
            return f.read()
