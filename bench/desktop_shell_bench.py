#!/usr/bin/env python3
"""Benchmark of the desktop integration of the real app (build/vexlo) on
Xvfb with openbox, a notification server and a tray watcher stand-in:

- hot key -> window mapped and active: the quick-ask key pressed (XTest)
  while the window is hidden in the tray, until the window manager reports it
  mapped and active; median and 95th percentile of 20;
- hidden in the tray for 60 s: CPU time and wake-ups (context switches) of
  the app's process, and of all its processes (with the web view's).

Usage: dbus-run-session -- python3 bench/desktop_shell_bench.py [build folder]
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from harness import Desktop, ProbeApp, wait_for  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
PRESSES = 20
IDLE_SECONDS = 60
TICKS = os.sysconf("SC_CLK_TCK")


def session_pids(sid):
    pids = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[3]) == sid and fields[0] != "Z":
                    pids.append(int(pid))
            except (OSError, IndexError):
                pass
    return pids


def usage(pid):
    """CPU seconds of a process so far, and the context switches of each of
    its threads ({tid: count})."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    switches = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                switches[(pid, task)] = sum(int(line.split()[1]) for line in f
                                            if line.startswith(("voluntary_ctxt", "nonvoluntary_ctxt")))
        except OSError:
            pass
    return cpu, switches


def snapshot(pids):
    cpu, switches = 0.0, {}
    for pid in pids:
        try:
            c, s = usage(pid)
        except OSError:
            continue
        cpu += c
        switches.update(s)
    return cpu, switches


def difference(before, after):
    """CPU seconds and wake-ups between two snapshots; wake-ups are counted
    for the threads alive at both (threads that come and go are few here)."""
    wakeups = sum(after[1][t] - before[1][t] for t in after[1] if t in before[1])
    return after[0] - before[0], wakeups, len(set(after[1]) ^ set(before[1]))


def main():
    desktop = Desktop(BUILD)
    app = None
    try:
        desktop.start_watcher()
        app = ProbeApp(desktop, "--minimized", binary=os.path.join(BUILD, "vexlo"),
                       shell={"hotkey": "Ctrl+Shift+K", "closeToTray": True})
        desktop.tray_item()
        time.sleep(2)  # the page finishes loading
        app.key("ctrl+shift+k")
        app.wait_state("active", timeout=60)
        app.key("ctrl+shift+k")
        app.wait_state("hidden")

        r = subprocess.run([desktop.fixture, "latency", app.window(), str(PRESSES)], env=desktop.env,
                           capture_output=True, text=True, timeout=300)
        latencies = sorted(float(v) for v in r.stdout.split())
        assert len(latencies) == PRESSES, r.stdout + r.stderr
        p95 = latencies[min(len(latencies) - 1, int(round(0.95 * len(latencies))) - 1)]
        print(f"hot key -> window mapped and active ({PRESSES} presses): median {statistics.median(latencies):.1f} ms, "
              f"p95 {p95:.1f} ms, min {latencies[0]:.1f} ms, max {latencies[-1]:.1f} ms")

        wait_for("the window to be hidden", lambda: app.state() == "hidden")
        pids = session_pids(app.proc.pid)
        before = snapshot([app.proc.pid]), snapshot(pids)
        time.sleep(IDLE_SECONDS)
        after = snapshot([app.proc.pid]), snapshot(pids)
        for what, b, a in (("app process", before[0], after[0]), (f"all {len(pids)} processes", before[1], after[1])):
            cpu, wakeups, churn = difference(b, a)
            print(f"hidden in the tray for {IDLE_SECONDS} s, {what}: CPU {cpu:.2f} s, wake-ups {wakeups} "
                  f"({wakeups / IDLE_SECONDS:.1f}/s; threads started or ended: {churn})")
    finally:
        if app:
            app.kill()
        desktop.close()


if __name__ == "__main__":
    main()
