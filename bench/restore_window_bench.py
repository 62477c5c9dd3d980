#!/usr/bin/python3
"""Restoring a backup through the data tab in the app's real window: WebKitGTK
under Xvfb (tests/smoke/conversation_window with ui/bench/restore_window.tsx
as its page script, built from the page's sources), the page signed in to the
fake service (tests/fixtures/fake_service.py), restoring a backup of 1,000
chats (about 9 MB, ui/bench/restore_backup.mjs) picked through a scripted
file dialog. The page's messages travel as the app's do: through the web
view's script message handler and back through its JavaScript calls.

Prints the time from the click on "Restore" to the success toast and, inside
it, each command from the page's message to its reply's arrival (reading the
file, the lists of the bucket, the restore calls) and the page's own time
outside them; then fsynced writes of the documents the restore stored,
measured in the same run (each to a file of its own, written whole and
flushed, as the store writes them), and each figure's ratio to them; the load
average beside each run.

The window shows chat mode, whose session list the restored chats join, as a
user restoring chats has it; BENCH_MODE=code shows code mode instead.

Usage: bench/restore_window_bench.py [build folder] (default build/; needs
the smoke_conversation_window target). BENCH_RUNS sets the runs (default 3),
BENCH_CHATS the chats of the backup (default 1000). Not part of scripts/test.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from xdisplay import start_xvfb, window_env  # noqa: E402
from page_window import PageWindow, bundle, load, node  # noqa: E402

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
UI = os.path.join(ROOT, "ui")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
CHATS = int(os.environ.get("BENCH_CHATS", "1000"))
MODE = os.environ.get("BENCH_MODE", "chat")
IDENT = "app.vexlo.desktop"


def bundle_script(home):
    return bundle(UI, os.path.join(UI, "bench", "restore_window.tsx"), os.path.join(home, "bundle"))


def fsynced_writes(texts, folder):
    """Writes each text to a file of its own in a fresh folder, flushing each; the time in ms."""
    os.makedirs(folder)
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    for i, text in enumerate(texts):
        fd = os.open(os.path.join(folder, f"chat-{i}.json"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            os.write(fd, text)
            os.fsync(fd)
        finally:
            os.close(fd)
    return (time.perf_counter() - start) * 1000


class FakeService:
    def __init__(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "fixtures", "fake_service.py")],
                                     stdout=subprocess.PIPE, text=True)
        self.origin = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def once(display, script, backup, run_home, service):
    data = os.path.join(run_home, "data", IDENT)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": "dark", "lang": "en", "langExplicit": True, "lastMode": MODE}, f)
    dialogs = os.path.join(run_home, "dialogs.json")
    with open(dialogs, "w") as f:
        json.dump([backup], f)
    env = window_env(display, run_home, VEXLO_API_URL=service.origin, VEXLO_DIALOG_SCRIPT=dialogs)
    window = PageWindow(BUILD, script, env)
    next_message = lambda name: window.next_message(name, timeout=300)

    try:
        subprocess.run(["sync"], check=True)
        measured = next_message("e2e_measured")
        measured["load"] = load()
        next_message("e2e_done")
    finally:
        window.close()
    # Counts are written with thousands separators ("1,000").
    if f"Restored {CHATS} chat(s)" not in measured["toast"].replace(",", ""):
        raise RuntimeError(f"unexpected toast: {measured['toast']}")
    sessions = os.path.join(data, "sessions")
    buckets = os.listdir(sessions)
    folder = os.path.join(sessions, buckets[0])
    docs = [name for name in os.listdir(folder) if name.endswith(".json") and name != "index.json"]
    if len(buckets) != 1 or len(docs) != CHATS:
        raise RuntimeError(f"{len(docs)} documents stored in {buckets}, not {CHATS}")
    texts = []
    for name in docs:
        with open(os.path.join(folder, name), "rb") as f:
            texts.append(f.read())
    measured["docBytes"] = sum(len(t) for t in texts)
    measured["writes"] = fsynced_writes(texts, os.path.join(run_home, "writes"))
    return measured


def main():
    xvfb, display = start_xvfb()
    service = FakeService()
    home = tempfile.mkdtemp(prefix="vexlo-restore-window-")
    try:
        script = bundle_script(home)
        backup = os.path.join(home, "backup.json")
        node(UI, f"import {{ writeFileSync }} from 'node:fs'; import {{ backupText }} from './bench/restore_backup.mjs'; "
             f"writeFileSync({json.dumps(backup)}, backupText({CHATS}));")
        print(f"restore of {CHATS} chats ({os.path.getsize(backup) / 1e6:.1f} MB backup) through the data tab, "
              f"the app's window (WebKitGTK under Xvfb) in {MODE} mode")
        results = []
        for run in range(RUNS):
            run_home = os.path.join(home, f"run{run}")
            r = once(display, script, backup, run_home, service)
            results.append(r)
            ratio = lambda ms: f"{ms / r['writes']:.2f}x"
            if os.environ.get("BENCH_DEBUG") == "1":
                for span in r["spans"]:
                    print(f"    {span} ms")
            print(f"  run {run + 1} (load {r['load']}): click→toast {r['total']:.0f} ms ({ratio(r['total'])}); "
                  f"file_open_text {r['open']:.0f} ms ({ratio(r['open'])}); {r['lists']} sessions_list {r['listMs']:.0f} ms "
                  f"({ratio(r['listMs'])}); {r['restores']} sessions_restore {r['restoreMs']:.0f} ms ({ratio(r['restoreMs'])}, "
                  f"{r['restoreChars'] / 1e6:.1f} M chars sent); page outside commands {r['page']:.0f} ms; "
                  f"{CHATS} fsynced writes of the stored documents ({r['docBytes'] / 1e6:.1f} MB) {r['writes']:.0f} ms", flush=True)
        pick = lambda key: [r[key] for r in results]
        ratios = [r["total"] / r["writes"] for r in results]
        med = statistics.median
        print(f"  medians: click→toast {med(pick('total')):.0f} ms (range {min(pick('total')):.0f}-{max(pick('total')):.0f}), "
              f"file_open_text {med(pick('open')):.0f} ms, sessions_list {med(pick('listMs')):.0f} ms, "
              f"sessions_restore {med(pick('restoreMs')):.0f} ms, page {med(pick('page')):.0f} ms, fsynced writes "
              f"{med(pick('writes')):.0f} ms (range {min(pick('writes')):.0f}-{max(pick('writes')):.0f}); ratio click→toast / "
              f"fsynced writes {med(ratios):.2f} (range {min(ratios):.2f}-{max(ratios):.2f}; goal: at most 3)")
        print(f"load average now: {load()}")
    finally:
        service.close()
        xvfb.terminate()
        xvfb.wait(timeout=10)
        subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    main()
