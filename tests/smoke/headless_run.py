"""scripts/run as a newcomer meets it: without a display it says what to do
and installs and builds nothing; `scripts/run --headless`, exactly as the
README gives it, starts the app on a virtual X server where it signs in
through a throw-away keyring, and at exit leaves no keyring, folder or
process of the trial behind. scripts/bootstrap --run asks for nothing that
only the tests need.

Run by xvfb_smoke.py, whose helpers it uses.
"""
import json
import os
import re
import signal
import subprocess
import time

import xvfb_smoke as smoke

RUN = os.path.join(smoke.ROOT, "scripts", "run")
BOOTSTRAP = os.path.join(smoke.ROOT, "scripts", "bootstrap")

# Programs that install or build: stand-ins that write down each call.
RECORDED = ("apt-get", "sudo", "dpkg-query", "npm", "node", "cmake", "ninja", "Xvfb", "dbus-daemon",
            "gnome-keyring-daemon", "locale-gen")


def recording_path(home):
    """A PATH whose first folder holds the recording stand-ins; their calls go to the returned log."""
    stubs = os.path.join(home, "stubs")
    os.makedirs(stubs)
    log = os.path.join(home, "calls.log")
    for name in RECORDED:
        path = os.path.join(stubs, name)
        with open(path, "w") as f:
            # dpkg-query finds nothing installed, so every wanted package is asked for.
            f.write(f'#!/bin/sh\nprintf "%s\\t%s\\t%s\\n" "{name}" "$PWD" "$*" >> "{log}"\n'
                    f'{"exit 1" if name == "dpkg-query" else "exit 0"}\n')
        os.chmod(path, 0o755)
    return stubs + os.pathsep + os.environ["PATH"], log


def calls(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def without_display(**extra):
    env = dict(os.environ, **extra)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def test_run_without_a_display_does_nothing(display, home):
    path, log = recording_path(home)
    for case, env in (("unset", without_display(PATH=path)),
                      ("empty", without_display(PATH=path, DISPLAY="", WAYLAND_DISPLAY=""))):
        started = time.monotonic()
        r = subprocess.run([RUN], env=env, capture_output=True, text=True, timeout=60)
        took = time.monotonic() - started
        assert r.returncode == 1, (case, r.returncode, r.stdout, r.stderr)
        assert "scripts/run --headless" in r.stderr, (case, r.stderr)
        # The goal is well under a second; the bound leaves room for a loaded machine.
        assert took < 10, (case, took)
        assert calls(log) == [], (case, calls(log))


def test_bootstrap_for_running_leaves_out_the_tests(display, home):
    path, log = recording_path(home)
    r = subprocess.run([BOOTSTRAP, "--run"], env=dict(os.environ, PATH=path), capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr[-3000:]
    installs = [c for c in calls(log) if c[0] == "apt-get" and c[2].startswith("install")]
    assert len(installs) == 1, calls(log)
    wanted = set(installs[0][2].split())
    assert {"libwebkit2gtk-4.1-dev", "libsecret-1-dev", "cmake", "ninja-build"} <= wanted, wanted
    # What the app's build is configured with stays; test-only programs and the trial's do not come.
    assert {"libgtest-dev", "libbenchmark-dev"} <= wanted, wanted
    assert not wanted & {"xvfb", "gnome-keyring", "xdotool", "chromium", "imagemagick", "openbox", "ripgrep"}, wanted
    fixture = os.path.join(smoke.ROOT, "tests", "fixtures")
    assert not [c for c in calls(log) if c[0] == "npm" and c[1].startswith(fixture)], calls(log)


def marked_processes(marker):
    """{pid: name} of the live processes whose environment holds `marker` (a variable the trial passed on)."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker.encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{pid}/comm") as f:
                found[int(pid)] = f.read().strip()
        except OSError:
            pass
    return found


class Trial:
    """`scripts/run --headless` started as the README gives it, in a session of its own."""

    wait_mapped = smoke.App.wait_mapped

    def __init__(self, home, env):
        self.log_path = os.path.join(home, "app.log")
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(["scripts/run", "--headless"], cwd=smoke.ROOT, env=env, stdout=self.log,
                                     stderr=self.log, start_new_session=True)
        self.display = None

    def window(self):
        """The main window: with a session bus and no panel, the tray's fallback icon is a window "Vexlo" too."""
        found = self.display.run("xdotool", "search", "--onlyvisible", "--classname", "^vexlo$").stdout.split()
        return next((w for wid in found if (w := smoke.window_info(self.display, "-id", wid)) and w[2] > 100), None)

    def display_name(self):
        assert self.proc.poll() is None, f"scripts/run ended with {self.proc.returncode}"
        with open(self.log_path, errors="replace") as f:
            found = re.search(r"on display (:\d+)", f.read())
        return found and found.group(1)

    def end(self):
        """Ends the trial as an interrupt does (the script ends the app, then what it started); its exit code."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=60)
        finally:
            self.log.close()

    def kill(self, marker):
        """After a failure: the trial's own way out first, then anything of it still running."""
        try:
            self.end()
        except BaseException:
            pass
        for pid in [*smoke.session_processes(self.proc.pid), *marked_processes(marker)]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class TrialDisplay(smoke.Display):
    """The X server the trial started (the test only draws on it)."""

    def __init__(self, name):
        self.name = name


def test_headless_trial_signs_in_and_leaves_nothing(display, home):
    user = os.path.join(home, "user")
    tmp = os.path.join(home, "tmp")
    os.makedirs(user)
    os.makedirs(tmp)
    service = smoke.FakeService()
    # The user of the trial: their own HOME with the usual folders under it, no display, no session bus.
    env = dict(os.environ, HOME=user, TMPDIR=tmp, VEXLO_API_URL=service.origin)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                 "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GNOME_KEYRING_CONTROL"):
        env.pop(name, None)
    marker = f"TMPDIR={tmp}"
    trial = Trial(home, env)
    try:
        # Past the install check and the build (nothing to do after the suite's own build), the script names it.
        trial.display = TrialDisplay(smoke.wait_for("the trial's display", trial.display_name, timeout=300, step=0.5))
        # How to see the display and end the trial, as the README says.
        with open(trial.log_path, errors="replace") as f:
            said = f.read()
        assert f'"import -display {trial.display.name} -window root shot.png"' in said, said[-2000:]
        assert "Ctrl+C ends the trial" in said, said[-2000:]
        w = smoke.booted_window(trial.display, trial, os.path.join(home, "boot.png"))
        wid = w[5]
        started = set(marked_processes(marker).values())
        assert {"Xvfb", "dbus-daemon", "gnome-keyring-d"} <= started, started
        assert os.listdir(tmp), "the trial keeps its folder under TMPDIR"
        assert not any(r["path"] == "/api/usage" for r in service.requests()), "signed in before the sign-in screen"
        # The e-mail field has the focus on the sign-in screen; the token goes to the trial's keyring.
        trial.display.run("xdotool", "type", "--delay", "40", "trial@example.com")
        trial.display.run("xdotool", "key", "Tab")
        trial.display.run("xdotool", "type", "--delay", "40", "secret")
        trial.display.run("import", "-window", wid, os.path.join(smoke.SHOTS, "headless-trial-signin.png"))
        trial.display.run("xdotool", "key", "Return")
        smoke.wait_for("the signed-in page", lambda: any(r["path"] == "/api/usage" for r in service.requests()),
                       timeout=30)
        logins = [json.loads(r["body"])["email"] for r in service.requests() if r["path"] == "/api/auth/token"]
        assert logins == ["trial@example.com"], logins
    except BaseException:
        trial.kill(marker)
        service.close()
        raise
    code = trial.end()
    service.close()
    assert code == 0, f"exit code {code}"
    assert os.listdir(tmp) == [], os.listdir(tmp)
    left = []
    try:
        smoke.wait_for("the trial's processes to end", lambda: not (left := marked_processes(marker)), timeout=15)
    except AssertionError:
        raise AssertionError(f"left running: {marked_processes(marker)}") from None
    assert not os.path.exists(os.path.join(user, ".local", "share", "keyrings"))
    kept = [os.path.join(d, n) for d, dirs, files in os.walk(user) for n in dirs + files if "keyring" in n]
    assert not kept, kept
