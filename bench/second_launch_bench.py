#!/usr/bin/python3
"""A second launch of the app under Xvfb (with openbox), while the first runs
with its window put away:

- exec of the second process until it exits, and until the first one's
  window is mapped again (median and p95 of 20 launches, half of them with a
  link);
- what the second process starts: child processes and threads, and whether it
  connects to the X server (it must start neither GTK nor WebKit), seen with
  strace on one more launch.

Usage: bench/second_launch_bench.py [build folder] (default build/). Not part
of scripts/test.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
RUNS = int(os.environ.get("BENCH_RUNS", "20"))
sys.argv = [sys.argv[0], BUILD]
sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
import xvfb_smoke as smoke  # noqa: E402


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def viewable(display, wid):
    return "IsViewable" in display.run("xwininfo", "-id", wid).stdout


def second_launch_env(app):
    env = dict(os.environ, DISPLAY=app.display.name, XDG_DATA_HOME=os.path.join(app.home, "data"),
               XDG_CONFIG_HOME=os.path.join(app.home, "config"), XDG_CACHE_HOME=os.path.join(app.home, "cache"),
               HOME=os.path.join(app.home, "home"))
    for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def main():
    home = tempfile.mkdtemp(prefix="vexlo-bench-")
    display = smoke.Display()
    wm = smoke.WindowManager(display)
    app = smoke.App(display, home, "--minimized")
    try:
        env = second_launch_env(app)
        smoke.wait_for("the first instance's socket",
                       lambda: os.path.exists(os.path.join(home, "cache", smoke.IDENT, "run", "instance.sock")))
        time.sleep(3)  # let the page boot
        exits, maps = [], []
        for i in range(RUNS):
            args = [smoke.BINARY] + (["vexlo://open"] if i % 2 else [])
            start = time.monotonic()
            proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wid, mapped = None, None
            while mapped is None:
                if wid is None:
                    w = app.window()
                    wid = w[5] if w else None
                if wid is not None and viewable(display, wid):
                    mapped = time.monotonic()
                elif time.monotonic() - start > 30:
                    raise AssertionError("the window was not brought forward")
            code = proc.wait(timeout=30)
            ended = time.monotonic()
            assert code == 0, f"second launch exited {code}"
            exits.append((ended - start) * 1000)
            maps.append((mapped - start) * 1000)
            display.run("xdotool", "windowminimize", "--sync", wid)
            smoke.wait_for("the window to be put away", lambda: not viewable(display, wid), timeout=10, step=0.02)
        # The exit time is taken after the map poll; take it on its own too.
        alone = []
        for _ in range(RUNS):
            start = time.monotonic()
            subprocess.run([smoke.BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            alone.append((time.monotonic() - start) * 1000)
        trace = os.path.join(home, "strace.txt")
        subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3,fork,vfork,execve,connect",
                        smoke.BINARY, "vexlo://open"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        text = open(trace).read()
        clones = re.findall(r"clone3?\((.*)", text)
        threads = sum("CLONE_THREAD" in c for c in clones)
        processes = len(clones) - threads + len(re.findall(r"\b(?:v?fork)\(", text))
        execs = len(re.findall(r"execve\(", text)) - 1  # the launch itself
        x_connects = len(re.findall(r"connect\(.*X11-unix", text))
        print(f"second launch, exec to exit (alone):      median {statistics.median(alone):7.1f} ms"
              f"   p95 {p95(alone):7.1f} ms   ({RUNS} runs)")
        print(f"second launch, exec to exit (with polling): median {statistics.median(exits):5.1f} ms"
              f"   p95 {p95(exits):7.1f} ms")
        print(f"second launch, exec to window mapped:      median {statistics.median(maps):7.1f} ms"
              f"   p95 {p95(maps):7.1f} ms")
        print(f"second launch started: {processes} processes, {execs} programs, {threads} threads,"
              f" {x_connects} connections to the X server")
    finally:
        app.kill()
        wm.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
