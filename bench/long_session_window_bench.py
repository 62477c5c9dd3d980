#!/usr/bin/python3
"""The long-session benchmark in the app's real window: WebKitGTK under Xvfb
(tests/smoke/conversation_window with ui/bench/long_session_window.tsx as
its page script, built from the page's sources). A chat of 300 turns is
stored through the real store commands and opened from the sidebar; prints
the time from the click to its last turn drawn in view, the longest task
meanwhile (the longest gap of a 1 ms timer: WebKit has no long-task
entries), each frame's main-thread time while scrolling it from top to
bottom, and how much the web process grew (PSS, 4 s after the chat was
stored and 4 s after the scroll), with the load average beside each run.

Usage: bench/long_session_window_bench.py [build folder] (default build/;
needs the tests/smoke_conversation_window target). BENCH_UI measures another
tree's page sources (a copy of main with this bench's ui/bench files, say);
BENCH_RUNS sets the runs (default 3). Not part of scripts/test.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from xdisplay import start_xvfb, window_env  # noqa: E402
from page_window import PageWindow, bundle, load  # noqa: E402

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
UI = os.path.abspath(os.environ.get("BENCH_UI", os.path.join(ROOT, "ui")))
RUNS = int(os.environ.get("BENCH_RUNS", "3"))



def web_process_mib(sid):
    """The PSS of the web processes in session `sid` (the window runs in a session of its own), in MiB."""
    kib = 0
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            if int(stat[stat.rindex(")") + 2:].split()[3]) != sid or "WebKitWebProces" not in stat[:stat.rindex(")")]:
                continue
            with open(f"/proc/{entry}/smaps_rollup") as f:
                kib += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, ValueError, StopIteration):
            pass
    return kib / 1024


def bundle_script(home):
    return bundle(UI, os.path.join(UI, "bench", "long_session_window.tsx"), os.path.join(home, "bundle"))


def once(display, script, home):
    env = window_env(display, home)
    window = PageWindow(BUILD, script, env)
    next_message = lambda name: window.next_message(name, timeout=180)

    try:
        next_message("e2e_prepared")
        time.sleep(3)
        before = web_process_mib(window.proc.pid)
        measured = next_message("e2e_measured")
        measured["load"] = load()
        time.sleep(3)
        measured["growth"] = web_process_mib(window.proc.pid) - before
        next_message("e2e_done")
        return measured
    finally:
        window.close()


def main():
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="vexlo-long-window-")
    try:
        script = bundle_script(home)
        print(f"long session (300 turns) in the real window (WebKitGTK under Xvfb); page sources: {UI}")
        results = []
        for run in range(RUNS):
            run_home = os.path.join(home, f"run{run}")
            os.makedirs(os.path.join(run_home, "data"), mode=0o700)
            r = once(display, script, run_home)
            results.append(r)
            print(f"  run {run + 1}: click→last turn {r['lastTurnMs']:.0f} ms, longest task {r['longestTaskMs']:.0f} ms; "
                  f"scroll frame p95 {r['workP95']:.1f} ms over {r['frames']} frames, interval p95 {r['intervalP95']:.1f} ms; "
                  f"web process {r['growth']:+.1f} MiB; turns drawn {r['drawnTurns']}  (load {r['load']})", flush=True)
        med = lambda key: statistics.median(r[key] for r in results)
        print(f"  longest task from: {results[0]['source']}")
        print(f"median click→last turn visible: {med('lastTurnMs'):.0f} ms  (goal in Chromium: ≤ 300 ms)")
        print(f"median longest task: {med('longestTaskMs'):.0f} ms  (goal in Chromium: ≤ 100 ms)")
        print(f"median scroll frame time p95: {med('workP95'):.1f} ms; frame interval p95: {med('intervalP95'):.1f} ms")
        print(f"median web process growth: {med('growth'):.1f} MiB  (goal: < 50 MiB)")
        print(f"load average now: {load()}")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    main()
