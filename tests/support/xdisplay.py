"""What the Python tests of the real window share: waiting for a condition,
an Xvfb server on a display of its own choosing, a home of their own
(never the user's, whose keyrings they leave alone), and the processes an
app and what it runs leave to look at."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time


def wait_for(what, predicate, timeout=60.0, step=0.25):
    """The first true value of predicate(); AssertionError after `timeout` s."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def session_processes(sid):
    """Live (not zombie) processes of session `sid`."""
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == sid and fields[0] != "Z":
            out.append(int(pid))
    return out


def web_processes(sid):
    """The live web processes (the pages') of session `sid`, an app's."""
    found = []
    for pid in session_processes(sid):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "WebKitWebProcess":
                found.append(pid)
        except OSError:
            pass
    return found


def processes_marked(mark):
    """The live processes whose command line holds `mark` after the program's name (a command's tree that a test
    marked with it)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and any(str(mark).encode() in word for word in words[1:]):
            found.append(int(pid))
    return found


def termination_signals_at_their_defaults():
    """For a started app (as preexec_fn): the termination signals at their default actions, whatever this runner
    was started with. Run from nohup (or a shell's background job), the app would inherit SIGHUP (or SIGINT) ignored
    and, as it keeps a signal it was started without, never quit on one a test sends it."""
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def start_xvfb(screen="1600x1000x24"):
    """(process, display name) of a new Xvfb. It picks a free display itself
    and writes the number to a pipe, so parallel runs never share one."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as pipe:
        number = pipe.readline().decode().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number


def scratch_home(root):
    """Makes a home with XDG folders of its own under `root`; the environment
    entries that point at them."""
    env = {"HOME": os.path.join(root, "home"), "XDG_DATA_HOME": os.path.join(root, "data"),
           "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_CACHE_HOME": os.path.join(root, "cache")}
    for folder in env.values():
        os.makedirs(folder, exist_ok=True)
    return env


def window_env(display, root, **extra):
    """The environment a window of the app runs in: this process's with
    `extra`, on X display `display`, in a home of its own under `root`
    (scratch_home), outside the caller's session bus and Wayland session."""
    env = dict(os.environ, **extra, DISPLAY=display, **scratch_home(root))
    for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def keyring_files(env):
    """What gnome-keyring keeps in the home that `env` names: its control
    folders in the cache (keyring-*), its keyrings folder and what is in it."""
    home = env.get("HOME") or os.path.expanduser("~")
    cache = env.get("XDG_CACHE_HOME") or os.path.join(home, ".cache")
    data = env.get("XDG_DATA_HOME") or os.path.join(home, ".local", "share")
    keyrings = os.path.join(data, "keyrings")
    found = set(glob.glob(os.path.join(cache, "keyring-*")))
    if os.path.isdir(keyrings):
        found.add(keyrings)
        found.update(glob.glob(os.path.join(keyrings, "*")))
    return found


class OwnHome:
    """A scratch home for a whole suite: everything the suite starts (and every
    service a D-Bus session of it starts) finds it in the environment in place
    of the user's home, and it is removed at the end. `leftovers()` then names
    the keyring files that appeared in the user's own home meanwhile."""

    def __init__(self):
        names = ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")
        self.user = {name: os.environ[name] for name in names if name in os.environ}
        self.before = keyring_files(self.user)
        self.root = tempfile.mkdtemp(prefix="vexlo-home-")
        self.env = scratch_home(self.root)
        os.environ.update(self.env)

    def close(self):
        for name in self.env:
            if name in self.user:
                os.environ[name] = self.user[name]
            else:
                os.environ.pop(name, None)
        shutil.rmtree(self.root, ignore_errors=True)

    def leftovers(self):
        return sorted(keyring_files(self.user) - self.before)

    def report(self):
        """After close(): prints the check of the user's home as a test's
        line; whether it passed."""
        left = self.leftovers()
        if left:
            print("FAIL - the suite left keyring files in the user's home: " + ", ".join(left))
        else:
            print("ok - no keyring files left in the user's home")
        return not left


QUIT_ENDED = "Vexlo: the quit ended: "


def quit_end(log_path, start=0):
    """The first record the app wrote of how its quit ended it ("the page finished", "its bound", …), in its log from
    byte `start` on; None without one."""
    with open(log_path, "rb") as f:
        f.seek(start)
        for line in f.read().decode(errors="replace").splitlines():
            if line.startswith(QUIT_ENDED):
                return line[len(QUIT_ENDED):]
    return None
