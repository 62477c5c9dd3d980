#!/usr/bin/python3
"""Launches of the app under Xvfb (with openbox):

- a later launch while the first runs with its window put away: exec of the
  launcher (build/vexlo) until it exits, median of many, with its ratio to
  the goal (under 50 ms); beside it the same hand-over made by the app
  program itself (build/vexlo-app, which loads GTK and WebKit first), as the
  launch went before the launcher;
- exec until the running app's window is mapped again (half of the launches
  with a link);
- what a later launch starts: child processes and threads, and whether it
  connects to the X server (it must start neither GTK nor WebKit), seen with
  strace on one more launch;
- the first launch, exec until the window is mapped, through the launcher and
  with the app program started directly, taken in turns: the launcher must
  keep the first launch's time (ratio near 1).

Prints the load average before and after.

Usage: bench/second_launch_bench.py [build folder] (default build/). Not part
of scripts/test. BENCH_RUNS (default 40) later launches, BENCH_FIRST_RUNS
(default 5) first launches of each kind.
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
RUNS = int(os.environ.get("BENCH_RUNS", "40"))
FIRST_RUNS = int(os.environ.get("BENCH_FIRST_RUNS", "5"))
GOAL_MS = 50.0
sys.argv = [sys.argv[0], BUILD]
sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
import xvfb_smoke as smoke  # noqa: E402


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def viewable(display, wid):
    return "IsViewable" in display.run("xwininfo", "-id", wid).stdout


def timed_exit(command, env):
    """exec until exit, in ms; the launch must succeed."""
    start = time.monotonic()
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.monotonic() - start) * 1000


def first_launch(display, binary, home):
    """exec of `binary` with no instance running until window Vexlo is mapped, in ms."""
    env = smoke.window_env(display.name, home)
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while True:
            r = display.run("xwininfo", "-name", "Vexlo")
            if r.returncode == 0 and "IsViewable" in r.stdout:
                return (time.monotonic() - start) * 1000
            if time.monotonic() - start > 60:
                raise AssertionError("the first launch showed no window")
            time.sleep(0.005)
    finally:
        smoke.end_session(proc)


def first_launches(display):
    """Both kinds of first launch in turns, each in a home of its own that stays (a user's second day)."""
    times = {smoke.BINARY: [], smoke.APP_BINARY: []}
    homes = {binary: tempfile.mkdtemp(prefix="vexlo-bench-first-") for binary in times}
    try:
        for binary in times:  # one run each to fill the data folders and the page cache
            first_launch(display, binary, homes[binary])
        for _ in range(FIRST_RUNS):
            for binary in times:
                times[binary].append(first_launch(display, binary, homes[binary]))
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    return times[smoke.BINARY], times[smoke.APP_BINARY]


def main():
    print(f"load average at start: {load_average()}")
    home = tempfile.mkdtemp(prefix="vexlo-bench-")
    display = smoke.Display()
    wm = smoke.WindowManager(display)
    try:
        through_launcher, app_directly = first_launches(display)
        app = smoke.App(display, home, "--minimized")
        try:
            env = smoke.window_env(display.name, home)
            smoke.wait_for("the first instance's socket",
                           lambda: os.path.exists(os.path.join(home, "cache", smoke.IDENT, "run", "instance.sock")))
            time.sleep(3)  # let the page boot
            exits, maps = [], []
            for i in range(RUNS // 2):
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
            # The exit time alone, the launcher and the app program in turns.
            alone, old_way = [], []
            for _ in range(RUNS):
                alone.append(timed_exit([smoke.BINARY], env))
                old_way.append(timed_exit([smoke.APP_BINARY], env))
            trace = os.path.join(home, "strace.txt")
            subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3,fork,vfork,execve,connect",
                            smoke.BINARY, "vexlo://open"], env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        finally:
            app.kill()
        text = open(trace).read()
        clones = re.findall(r"clone3?\((.*)", text)
        threads = sum("CLONE_THREAD" in c for c in clones)
        processes = len(clones) - threads + len(re.findall(r"\b(?:v?fork)\(", text))
        execs = len(re.findall(r"execve\(", text)) - 1  # the launch itself
        x_connects = len(re.findall(r"connect\(.*X11-unix", text))
        handover = statistics.median(alone)
        print(f"later launch, hand-over (exec to exit):     median {handover:7.1f} ms   p95 {p95(alone):7.1f} ms"
              f"   ({RUNS} runs)   {handover / GOAL_MS:.2f}x the goal of {GOAL_MS:.0f} ms")
        print(f"  the same made by the app program itself:  median {statistics.median(old_way):7.1f} ms"
              f"   p95 {p95(old_way):7.1f} ms   (the launcher takes"
              f" {handover / statistics.median(old_way):.3f}x its time)")
        print(f"later launch, exec to exit (with polling):  median {statistics.median(exits):7.1f} ms"
              f"   p95 {p95(exits):7.1f} ms   ({RUNS // 2} runs)")
        print(f"later launch, exec to window mapped:        median {statistics.median(maps):7.1f} ms"
              f"   p95 {p95(maps):7.1f} ms")
        print(f"later launch started: {processes} processes, {execs} programs, {threads} threads,"
              f" {x_connects} connections to the X server")
        first = statistics.median(through_launcher)
        direct = statistics.median(app_directly)
        print(f"first launch, exec to window mapped:        median {first:7.1f} ms through the launcher,"
              f" {direct:7.1f} ms starting the app program itself ({FIRST_RUNS} runs each, in turns):"
              f" {first / direct:.3f}x (goal: keep it, about 1x)")
    finally:
        wm.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    print(f"load average at end: {load_average()}")


if __name__ == "__main__":
    main()
