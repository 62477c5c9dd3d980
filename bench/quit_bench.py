#!/usr/bin/env python3
"""Benchmark of the quit's length in the real app (with its probe page) on
Xvfb with openbox and a stand-in session manager, on two busy cores: from the
ask (the manager's end of the session or Stop, a SIGTERM) to the program's
end as its parent sees it (through a pidfd, the moment it ends), in four
cases:

- the session's end with a command and an MCP server running;
- the manager's Stop;
- the session's end with the page's processes stopped and a manager that
  never answers;
- a SIGTERM with the page's processes stopped.

The probe page never answers the quit, so in each case the grace period runs
out and the program's own end (the servers' stop, the process trees, the web
view's processes) comes last: the longest a quit takes.

Each case runs ROUNDS times; it prints each quit's length and how the quit
ended, then min/median/max per case. The cores are those of this process's
affinity (run it under taskset); --loops busy loops (1 unless told) are pinned
to each of them.

Usage: dbus-run-session -- taskset -c 6,7 python3 bench/quit_bench.py [build folder] [--rounds N] [--loops N]
"""
import argparse
import json
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from harness import IDENT, ProbeApp, wait_for, Desktop  # noqa: E402
from page_process import let_go_on, web_processes  # noqa: E402
from quit_promises import Manager  # noqa: E402

FAKE_MCP = os.path.join(ROOT, "tests", "fixtures", "fake_mcp_stdio.py")


def start_app(desktop, manager_options=()):
    """A probe app in a home of its own, registered with a fresh manager; with one stdio MCP server in its list."""
    home = tempfile.mkdtemp(prefix="vexlo-probe-", dir=desktop.dir)
    data = os.path.join(home, "data", IDENT)
    os.makedirs(data)
    os.makedirs(os.path.join(home, "home"))  # the server's folder
    server = {"name": "fake", "transport": {"kind": "stdio", "command": "/usr/bin/python3",
                                            "args": [FAKE_MCP, "--script", "{}"], "envKeys": []},
              "enabled": True, "disabledTools": [], "timeoutSecs": 120}
    with open(os.path.join(data, "mcp.json"), "w") as f:
        json.dump({"servers": [server]}, f)
    manager = Manager(desktop, *manager_options)
    app = ProbeApp(desktop, shell={"hotkey": None}, home=home)
    app.wait_ready()
    manager.wait_line(f"registered {IDENT}")
    return app, manager


def with_command_and_server(app, manager):
    project = os.path.join(app.home, "project")
    os.makedirs(project, exist_ok=True)
    key = app.ok("project_open", {"path": project})["key"]
    app.send("tool_run_command", {"project": key, "id": "run-1", "command": "sleep 600 & sleep 601",
                                  "timeoutSecs": 600, "onOutput": {"__channel": 900}})
    overview = app.ok("mcp_ensure", {"waitMs": 10000})
    assert "connected" in json.dumps(overview), overview
    return lambda: manager.send(f"end {IDENT}")


def stop_asked(app, manager):
    return lambda: manager.send(f"stop {IDENT}")


def hung_page(app, manager):
    for pid in web_processes(app):
        os.kill(pid, signal.SIGSTOP)
    return lambda: manager.send(f"end {IDENT}")


def stopped_page_then_sigterm(app, manager):
    for pid in web_processes(app):
        os.kill(pid, signal.SIGSTOP)
    return lambda: os.kill(app.proc.pid, signal.SIGTERM)


CASES = (
    ("session end, a command and an MCP server running", (), with_command_and_server),
    ("the manager's Stop", (), stop_asked),
    ("a hung page, a silent manager", ("--silent",), hung_page),
    ("a stopped page, then SIGTERM", (), stopped_page_then_sigterm),
)


def one_quit(desktop, options, prepare):
    app, manager = start_app(desktop, options)
    pages = web_processes(app)
    try:
        ask = prepare(app, manager)
        time.sleep(0.5)  # what the preparation started settles
        # Seen through a pidfd the moment it ends (a wait with a time-out looks only every 50 ms).
        ended = os.pidfd_open(app.proc.pid)
        try:
            asked = time.monotonic()
            ask()
            select.select([ended], [], [], 60)
            took = time.monotonic() - asked
        finally:
            os.close(ended)
        code = app.proc.wait(timeout=60)
        app.log.close()
        return took, code, app.quit_end()
    finally:
        let_go_on(pages)
        app.kill()
        manager.close()


def busy_loops(per_core):
    """`per_core` busy loops pinned to each core of this process's affinity."""
    loops = []
    for core in sorted(os.sched_getaffinity(0)):
        for _ in range(per_core):
            loops.append(subprocess.Popen(["taskset", "-c", str(core), sys.executable, "-c", "while True: pass"]))
    return loops


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--loops", type=int, default=1, help="busy loops per core (0: none)")
    args = parser.parse_args()
    desktop = Desktop(os.path.abspath(args.build))
    loops = busy_loops(args.loops)
    cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
    print(f"cores {cores}, {len(loops)} busy loops, {args.rounds} rounds per case")
    summary = []
    try:
        for name, options, prepare in CASES:
            times = []
            for n in range(args.rounds):
                took, code, ended = one_quit(desktop, options, prepare)
                times.append(took)
                print(f"{name} #{n + 1}: {took * 1000:.0f} ms, code {code}, ended by {ended}", flush=True)
            summary.append((name, times))
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        desktop.close()
    for name, times in summary:
        over = sum(1 for t in times if t > 4.0)
        print(f"{name}: min {min(times) * 1000:.0f} ms, median {statistics.median(times) * 1000:.0f} ms, "
              f"max {max(times) * 1000:.0f} ms, over 4 s: {over} of {len(times)}")


if __name__ == "__main__":
    main()
