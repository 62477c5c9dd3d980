#!/usr/bin/python3
"""A second `scripts/run` with nothing changed, beside starting the program
directly: exec until window Vexlo is mapped on an Xvfb display, for

- `build/vexlo` started directly;
- `scripts/run` (its package check, the page and program build, then the
  program), after one run that brings everything up to date.

The two kinds are taken in turns, each in a home of its own that stays (a
user's second day). Prints the medians, their difference (goal: under
2000 ms) and the load average before and after.

Usage: bench/second_run_bench.py. Runs on the worktree's own build/ (where
scripts/run builds). Not part of scripts/test. BENCH_RUNS (default 5) runs
of each kind.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
GOAL_MS = 2000.0
sys.argv = [sys.argv[0], os.path.join(ROOT, "build")]
sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
import xvfb_smoke as smoke  # noqa: E402


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def to_window(display, command, home):
    """exec of `command` until window Vexlo is mapped, in ms; then ends all it started."""
    env = smoke.window_env(display.name, home)
    log = open(os.path.join(home, "run.log"), "ab")
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        while True:
            r = display.run("xwininfo", "-name", "Vexlo")
            if r.returncode == 0 and "IsViewable" in r.stdout:
                return (time.monotonic() - start) * 1000
            if proc.poll() is not None:
                raise AssertionError(f"{command[0]} ended with {proc.returncode} before its window showed")
            if time.monotonic() - start > 600:
                raise AssertionError(f"{command[0]} showed no window")
            time.sleep(0.005)
    finally:
        smoke.end_session(proc)
        log.close()


def main():
    print(f"load average at start: {load_average()}")
    display = smoke.Display()
    commands = {"direct": [os.path.join(ROOT, "build", "vexlo")], "run": [os.path.join(ROOT, "scripts", "run")]}
    homes = {kind: tempfile.mkdtemp(prefix="vexlo-bench-run-") for kind in commands}
    times = {kind: [] for kind in commands}
    try:
        first = to_window(display, commands["run"], homes["run"])  # brings the build up to date
        to_window(display, commands["direct"], homes["direct"])  # fills the data folder and the page cache
        for _ in range(RUNS):
            for kind, command in commands.items():
                times[kind].append(to_window(display, command, homes[kind]))
    finally:
        display.close()
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    direct = statistics.median(times["direct"])
    again = statistics.median(times["run"])
    fmt = lambda values: " ".join(f"{v:.0f}" for v in values)
    print(f"first scripts/run (brings the build up to date): {first:8.0f} ms")
    print(f"build/vexlo directly, exec to window mapped:     median {direct:8.0f} ms   ({fmt(times['direct'])})")
    print(f"second scripts/run, exec to window mapped:       median {again:8.0f} ms   ({fmt(times['run'])})")
    print(f"second scripts/run takes {again - direct:.0f} ms more than the direct start"
          f" (goal: under {GOAL_MS:.0f} ms; {RUNS} runs of each, in turns)")
    print(f"load average at end: {load_average()}")


if __name__ == "__main__":
    main()
