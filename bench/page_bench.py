#!/usr/bin/python3
"""The app's first window under Xvfb, side by side with a bare WebKitGTK
window (bench/bare_window.cpp: a plain program of the app's window size
showing a one-line page from a custom scheme), in one run:

- first window: exec until the booted screen is drawn (the app: the sign-in
  screen, or the signed-in window; the bare window: its page), and until the
  window was mapped;
- memory: proportional set size (PSS) of the whole process tree (program, web
  process, network process) after 10 s idle;
- each as the median over several runs (the two programs alternating, the
  order swapped every run), with its ratio to the bare window;
- two starts: at the sign-in screen (no stored sign-in), and signed in with a
  project open (a private D-Bus session with a throw-away keyring holding a
  token of the fake service, tests/fixtures/fake_service.py, and a project as
  the last one opened); the bare window runs in the same environment;
- the load average beside the figures, and the stored bytes of the page's
  files (brotli, as embedded).

Usage: bench/page_bench.py [build folder] (default build/; needs the
vexlo, vexlo-driver, bench/bare_window and bench/window_watch targets,
Debian's python3-brotli, gnome-keyring and dbus). BENCH_RUNS sets the runs
(default 7); BENCH_STARTS picks the starts ("sign-in,signed-in"); BENCH_APP
runs another build of the app (a copy kept from before a change, say). Not
part of scripts/test.
"""
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import brotli

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
STARTS = os.environ.get("BENCH_STARTS", "sign-in,signed-in").split(",")
IDLE_SECONDS = 10
IDENT = "app.vexlo.desktop"
EMAIL = "bench@example.com"

# Distinct colours that tell a drawn screen from an empty or booting one: the
# booting screen (logo tile and window buttons) stays well under 400, a screen
# of text and controls well over; the bare page's one word passes 8.
DRAWN_COLOURS = {"app": 400, "bare": 8}


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def start_display():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n"):
            number += pipe.read(1)
    return proc, ":" + number.decode().strip()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
    except (OSError, AttributeError):
        return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Start:
    """The environment of one kind of start: folders per run, and what both programs share."""

    def __init__(self, kind, display):
        self.kind = kind
        self.display = display
        self.base = tempfile.mkdtemp(prefix=f"vexlo-bench-{kind}-")
        self.env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "VEXLO_API_URL"):
            self.env.pop(name, None)
        self.stops = []
        if kind == "sign-in":
            # No session bus: the credential store answers "no sign-in" at once.
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        else:
            self.sign_in()

    def spawn(self, args, **kw):
        proc = subprocess.Popen(args, env=self.env, start_new_session=True, **kw)
        self.stops.append(proc)
        return proc

    def sign_in(self):
        """A session bus, an unlocked keyring, the fake service, and its token stored through the app's own commands."""
        runtime = os.path.join(self.base, "run")
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=os.path.join(self.base, "home"), XDG_RUNTIME_DIR=runtime)
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        keyring = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        keyring.stdin.write("bench-only")
        keyring.stdin.close()
        deadline = time.monotonic() + 30
        while not self.secrets_ready():
            if time.monotonic() > deadline:
                raise RuntimeError("the keyring did not start")
            time.sleep(0.05)
        service = self.spawn(["/usr/bin/python3", os.path.join(ROOT, "tests", "fixtures", "fake_service.py")],
                             stdout=subprocess.PIPE, text=True)
        self.env["VEXLO_API_URL"] = f"http://127.0.0.1:{service.stdout.readline().strip()}"
        self.project = os.path.join(self.base, "project")
        os.makedirs(os.path.join(self.project, "src"))
        for i in range(40):
            with open(os.path.join(self.project, "src", f"module{i}.ts"), "w") as f:
                f.write(f"export const value{i} = {i};\n")
        folders = self.folders(os.path.join(self.base, "login"))
        driver = subprocess.run([os.path.join(BUILD, "vexlo-driver")], env=dict(self.env, **folders),
                                input=json.dumps({"id": 1, "cmd": "auth_login",
                                                  "args": {"email": EMAIL, "password": "secret"}}) + "\n",
                                capture_output=True, text=True, timeout=60)
        replies = [json.loads(line) for line in driver.stdout.splitlines() if line.startswith("{")]
        if not any(r.get("kind") == "reply" and r.get("ok") for r in replies):
            raise RuntimeError(f"the bench's sign-in failed: {driver.stdout} {driver.stderr}")

    def secrets_ready(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                           env=self.env, capture_output=True, text=True)
        return "boolean true" in r.stdout

    @staticmethod
    def folders(home):
        return {"HOME": os.path.join(home, "home"), "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache")}

    def run_env(self, home):
        """Fresh folders for one run; signed in, the project is the last one opened."""
        env = dict(self.env, **self.folders(home))
        if self.kind == "signed-in":
            data = os.path.join(home, "data", IDENT)
            os.makedirs(data, mode=0o700)
            with open(os.path.join(data, "settings.json"), "w") as f:
                json.dump({"lastProjectPath": self.project, "lastMode": "code", "lang": "en", "langExplicit": True}, f)
        return env

    def close(self):
        for proc in reversed(self.stops):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.wait()
        shutil.rmtree(self.base, ignore_errors=True)


def run(start, command, title, colours):
    """(ms to mapped, ms to drawn, PSS of the tree in KiB, {process name: PSS KiB})."""
    home = tempfile.mkdtemp(prefix="run-", dir=start.base)
    errors = open(os.path.join(home, "errors.log"), "w+")
    watch = subprocess.Popen([os.path.join(BUILD, "bench", "window_watch"), title, str(colours), "60", *command],
                             env=start.run_env(home), stdout=subprocess.PIPE, stderr=errors, text=True)
    pid = None
    try:
        figures = {}
        for line in watch.stdout:
            word, _, value = line.strip().partition(" ")
            figures[word] = int(value)
            if word == "pid":
                pid = figures["pid"]
        watch.wait()
        if "drawn" not in figures:
            errors.seek(0)
            raise RuntimeError(f"{title} was not drawn: {figures} {errors.read()[-2000:]}")
        time.sleep(IDLE_SECONDS)
        tree = descendants(pid)
        parts = {}
        for p in tree:
            parts[process_name(p)] = parts.get(process_name(p), 0) + pss_kib(p)
        return figures["mapped"], figures["drawn"], sum(parts.values()), parts
    finally:
        if pid:
            os.killpg(pid, signal.SIGKILL)
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        errors.close()
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    return statistics.median(values)


def measure(kind, display):
    programs = {"app": ([os.environ.get("BENCH_APP", os.path.join(BUILD, "vexlo"))], "Vexlo"),
                "bare": ([os.path.join(BUILD, "bench", "bare_window")], "Bare")}
    start = Start(kind, display)
    results = {name: [] for name in programs}
    loads = [load()]
    try:
        for i in range(RUNS):
            order = ("app", "bare") if i % 2 == 0 else ("bare", "app")
            for name in order:
                command, title = programs[name]
                r = run(start, command, title, DRAWN_COLOURS[name])
                results[name].append(r)
                print(f"  {kind} run {i + 1} {name}: mapped {r[0]} ms, drawn {r[1]} ms, PSS {r[2] / 1024:.1f} MiB",
                      file=sys.stderr)
            loads.append(load())
    finally:
        start.close()
    return results, loads


def report(kind, results, loads):
    app, bare = results["app"], results["bare"]
    print(f"{kind}: medians of {RUNS} runs (load average {loads[0]} at the start, {loads[-1]} at the end)")
    for label, index, goal in (("first window (booted screen drawn), ms", 1, 1.10), ("window mapped, ms", 0, None)):
        a = [r[index] for r in app]
        b = [r[index] for r in bare]
        ratio = median(a) / median(b)
        goal_text = f" (goal at most {goal:.2f}x)" if goal and kind == "sign-in" else ""
        print(f"  {label:40s} app {median(a):6.0f} ({min(a)}-{max(a)})  bare {median(b):6.0f} ({min(b)}-{max(b)})"
              f"  ratio {ratio:.2f}x{goal_text}")
    a = [r[2] / 1024 for r in app]
    b = [r[2] / 1024 for r in bare]
    goal_text = " (goal at most 1.15x)" if kind == "sign-in" else ""
    print(f"  {'PSS of the tree after 10 s, MiB':40s} app {median(a):6.1f} ({min(a):.1f}-{max(a):.1f})  "
          f"bare {median(b):6.1f} ({min(b):.1f}-{max(b):.1f})  ratio {median(a) / median(b):.2f}x{goal_text}")
    for name, rows in (("app", app), ("bare", bare)):
        names = sorted({n for r in rows for n in r[3]})
        parts = ", ".join(f"{n} {median([r[3].get(n, 0) for r in rows]) / 1024:.1f}" for n in names)
        print(f"    {name} by process (MiB, medians): {parts}")


def stored(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(brotli.compress(data, quality=11, lgwin=22)), len(data)


def main():
    xvfb, display = start_display()
    measured = []
    try:
        for kind in STARTS:
            measured.append((kind, *measure(kind, display)))
    finally:
        xvfb.terminate()
        xvfb.wait()
    for kind, results, loads in measured:
        report(kind, results, loads)
    print("page files: stored bytes (brotli, window 22) / file bytes:")
    assets = os.path.join(ROOT, "ui", "dist", "assets")
    totals = {}
    for path in sorted(glob.glob(os.path.join(assets, "*"))):
        s, f = stored(path)
        kind = os.path.splitext(path)[1]
        totals[kind] = (totals.get(kind, (0, 0))[0] + s, totals.get(kind, (0, 0))[1] + f)
        print(f"  {os.path.basename(path):40s} {s:8d} / {f}")
    for kind, (s, f) in sorted(totals.items()):
        print(f"  all {kind:5s} {s:8d} / {f}")
    with open(os.path.join(ROOT, "ui", "dist", "index.html")) as f:
        entry = re.findall(r'<script[^>]*\bsrc="/(assets/[^"]+\.js)"', f.read())
    sizes = [stored(os.path.join(ROOT, "ui", "dist", name)) for name in entry]
    print(f"  the first screen's scripts (named by index.html): {sum(s for s, _ in sizes)} / {sum(f for _, f in sizes)}")


if __name__ == "__main__":
    main()
