#!/usr/bin/python3
"""The page's costs under Xvfb, side by side with a bare web-view window of
the same size showing a one-line page from a custom scheme:

- cold start to first paint: exec until the window is mapped and the page
  drawn (median and spread of several runs, the two alternating);
- idle memory: proportional set size (PSS) of the process and its web-view
  children after 10 s;
- the stored bytes of the style sheet and the fonts (brotli, as embedded).

Usage: bench/page_bench.py [build folder] (default build/; needs the
bare_window target and Debian's python3-brotli). Not part of scripts/test.
"""
import glob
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
IDLE_SECONDS = 10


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


def drawn(display, title, shot):
    """True once window `title` is viewable and shows more than its background."""
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True)
    if r.returncode != 0 or "IsViewable" not in r.stdout:
        return False
    wid = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout).group(1)
    if subprocess.run(["import", "-window", wid, shot], env=env, capture_output=True).returncode != 0:
        return False
    r = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True)
    return int(r.stdout.strip() or 0) > 8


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


def run(display, command, title, measure_memory):
    home = tempfile.mkdtemp(prefix="vexlo-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    shot = os.path.join(home, "shot.png")
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while not drawn(display, title, shot):
            if time.monotonic() - start > 60:
                raise RuntimeError(f"{title} did not draw")
            time.sleep(0.01)
        cold = time.monotonic() - start
        memory = None
        if measure_memory:
            time.sleep(IDLE_SECONDS)
            tree = descendants(proc.pid)
            memory = (sum(pss_kib(p) for p in tree), pss_kib(proc.pid), len(tree))
        return cold, memory
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def stored(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(brotli.compress(data, quality=11, lgwin=22)), len(data)


def main():
    app = [os.path.join(BUILD, "vexlo")]
    bare = [os.path.join(BUILD, "bench", "bare_window")]
    xvfb, display = start_display()
    try:
        cold = {"app": [], "bare": []}
        memory = {}
        for i in range(RUNS):
            for name, command, title in (("app", app, "Vexlo"), ("bare", bare, "Bare")):
                seconds, mem = run(display, command, title, measure_memory=(i == RUNS - 1))
                cold[name].append(seconds)
                print(f"  run {i + 1} {name}: {seconds * 1000:.0f} ms", file=sys.stderr)
                if mem:
                    memory[name] = mem
    finally:
        xvfb.terminate()
    print(f"cold start to first paint, median of {RUNS} (min-max), ms:")
    for name in ("app", "bare"):
        values = [v * 1000 for v in cold[name]]
        print(f"  {name:5s} {statistics.median(values):7.0f}  ({min(values):.0f}-{max(values):.0f})")
    ratio = statistics.median(cold["app"]) / statistics.median(cold["bare"])
    print(f"  ratio app/bare: {ratio:.2f}x (goal at most 1.10x)")
    print(f"idle memory after {IDLE_SECONDS} s, PSS in MiB (whole tree / main process / processes):")
    for name in ("app", "bare"):
        total, main_kib, count = memory[name]
        print(f"  {name:5s} {total / 1024:7.1f} / {main_kib / 1024:.1f} / {count}")
    print(f"  ratio app/bare: {memory['app'][0] / memory['bare'][0]:.2f}x (goal at most 1.10x)")
    print("stored bytes (brotli, window 22) / file bytes:")
    assets = os.path.join(ROOT, "ui", "dist", "assets")
    total_stored = 0
    for path in sorted(glob.glob(os.path.join(assets, "*.css")) + glob.glob(os.path.join(assets, "*.woff2"))):
        s, f = stored(path)
        total_stored += s
        print(f"  {os.path.basename(path):32s} {s:7d} / {f}")
    print(f"  style sheet and fonts: {total_stored} stored bytes")


if __name__ == "__main__":
    main()
