"""What the benchmarks that run a page script in the app's real window share:
the script bundled from the page's sources, the window program
(tests/smoke_conversation_window) started on it in a session of its own, and
the script's messages read from the program's output."""
import json
import os
import select
import signal
import subprocess
import time


def load():
    """The load average of the last 1, 5 and 15 minutes."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def node(ui, code):
    """Runs the ES module `code` with node in the page's folder `ui`."""
    r = subprocess.run(["node", "--input-type=module", "-e", code], cwd=ui, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError(r.stderr[-3000:])


def bundle(ui, entry, out):
    """Bundles the page script `entry` (a path under `ui`) into the folder `out`: the bundle's path."""
    harness = os.path.join(ui, "tests", "e2e", "harness.mjs")
    node(ui, f"import {{ bundleForPage }} from {json.dumps(harness)}; await bundleForPage({json.dumps(entry)}, {json.dumps(out)});")
    return os.path.join(out, "bundle.js")


class PageWindow:
    """The window program of `build` running `script` with `env`, in a session of its own (killed whole at close)."""

    def __init__(self, build, script, env):
        self.proc = subprocess.Popen([os.path.join(build, "tests", "smoke_conversation_window"), script], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)

    def next_message(self, name, timeout):
        """The arguments of the script's next message `name`; fails on the script's failure, the window's end or the timeout."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not select.select([self.proc.stdout], [], [], 1)[0]:
                continue
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"the window ended before {name}")
            message = json.loads(line)
            if message.get("e2e") == "e2e_failed":
                raise RuntimeError(message)
            if message.get("e2e") == name:
                return message.get("args", {})
        raise RuntimeError(f"timed out waiting for {name}")

    def close(self):
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=30)
