#!/usr/bin/env python3
"""Benchmark of the page's part of a quit, in the real window on Xvfb, on
busy cores: a chat whose run streams (a reply of small deltas, 20 ms apart,
not saved yet) is quit by SIGTERM. The page stops the run, writes its saves
and calls shell_quit; the program then ends. Each quit prints how long from
the ask until the page's shell_quit was heard (the program's note "the quit
ended: the page finished", timed by its log's last change) and until the
program's end as its parent sees it (through a pidfd), and what the stored
turn holds; then min/median/max of both.

The native grace period must leave the page this much, on a machine this
busy. The cores are those of this process's affinity (run it under
taskset); --loops busy loops (3 unless told) are pinned to each of them.

Usage: taskset -c 6,7 python3 bench/quit_page_bench.py [build folder] [--rounds N] [--loops N]
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--loops", type=int, default=3, help="busy loops per core (0: none)")
    args = parser.parse_args()
    # The window tests' helpers read the build folder from the command line.
    sys.argv = [sys.argv[0], os.path.abspath(args.build)]
    sys.path.insert(0, os.path.join(ROOT, "tests", "smoke"))
    import xvfb_smoke as smoke
    from quit_window import ask_mode_home, sign_in, stored_turn
    from run_window import key, typed
    from signed_in_starts import SessionBus, start_to_message_box
    from xdisplay import OwnHome

    own_home = OwnHome()
    display = smoke.Display()
    manager = smoke.WindowManager(display)
    home = tempfile.mkdtemp(prefix="vexlo-quit-page-")
    data = ask_mode_home(home)
    service = smoke.FakeService()
    bus = SessionBus(display, home)
    shot = os.path.join(home, "shot.png")
    loops = []
    asks, shell_quits = [], []
    app = None
    try:
        for n in range(args.rounds):
            service.control("script", [{"method": "POST", "path": "/api/agent",
                                        "generate": {"events": 3000, "text": f"word{n} ", "interval_ms": 20}}])
            app = bus.app(display, home, service)
            if n == 0:
                sign_in(display, shot)
            start_to_message_box(display, shot)
            if n == 0:
                cores = sorted(os.sched_getaffinity(0))
                for core in cores:
                    for _ in range(args.loops):
                        loops.append(subprocess.Popen(["taskset", "-c", str(core), sys.executable, "-c",
                                                       "while True: pass"]))
                print(f"cores {','.join(map(str, cores))}, {len(loops)} busy loops, {args.rounds} rounds", flush=True)
            prompt = f"stream a long answer {n}"
            key(display, "ctrl+l")
            typed(display, prompt)
            key(display, "Return")
            time.sleep(3)  # into the stream
            ended = os.pidfd_open(app.proc.pid)
            asked = time.time()
            app.proc.send_signal(signal.SIGTERM)
            select.select([ended], [], [], 60)
            took = time.time() - asked
            os.close(ended)
            code = app.proc.wait(timeout=60)
            heard = os.stat(app.log_path).st_mtime - asked
            how = app.quit_end()
            app.terminate()
            app = None
            turn = stored_turn(data, prompt)
            text = sum(len(b.get("text", "")) for b in turn["blocks"] if b["type"] == "text") if turn else 0
            print(f"#{n + 1}: shell_quit heard {heard * 1000:.0f} ms, ended {took * 1000:.0f} ms after the ask, "
                  f"code {code}, ended by {how}, stored turn {turn and turn['status']} with {text} characters",
                  flush=True)
            asks.append(took)
            if how == "the page finished":
                shell_quits.append(heard)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        if app:
            app.kill()
        bus.close()
        service.close()
        manager.close()
        display.close()
        own_home.close()
        shutil.rmtree(home, ignore_errors=True)
    for name, times in (("shell_quit heard", shell_quits), ("the program's end", asks)):
        if times:
            print(f"{name}: min {min(times) * 1000:.0f} ms, median {statistics.median(times) * 1000:.0f} ms, "
                  f"max {max(times) * 1000:.0f} ms ({len(times)} quits)")


if __name__ == "__main__":
    main()
