"""The web view's page process ending in the real window: the page is loaded
again by itself once; ended again right after, it stays ended and a message
in the user's language and theme offers to load it, which loads it; closed,
the message takes the window with it (here, with no tray, the program quits).

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import json
import os
import signal
import subprocess

import xvfb_smoke as smoke
from xdisplay import web_processes

# The page's background where nothing else is drawn, by theme.
BACKGROUND = {"dark": "1f1e1c", "light": "f6f4ef"}


def page_processes(app):
    """The app's web processes (the page's)."""
    return web_processes(app.sid)


def age(pid):
    """Seconds since process `pid` started."""
    with open(f"/proc/{pid}/stat") as f:
        started = int(f.read().rsplit(")", 1)[1].split()[19]) / os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        return float(f.read().split()[0]) - started


def kill_page(app, display, wid, size, theme, shot):
    """Ends the page's process once it has drawn the page in `theme`. The window may still show
    the page while its next process is only starting, and the web view itself stops on an
    error when a process ends before it has told the view who it is, so it waits for a process
    that has been up a while and the page."""
    pids = smoke.wait_for("the page's process", lambda: page_processes(app), timeout=30, step=0.1)
    smoke.wait_for("the page's process to settle", lambda: age(pids[0]) > 1.5, timeout=30, step=0.1)
    smoke.wait_for("the page", lambda: shows_page(display, wid, size, theme, shot), timeout=60, step=0.3)
    assert page_processes(app) == pids and len(pids) == 1, pids
    os.kill(pids[0], signal.SIGKILL)
    return pids[0]


def store_settings(data, theme, lang):
    with open(os.path.join(data, "settings.json"), "w") as f:
        json.dump({"theme": theme, "lang": lang, "langExplicit": True}, f)


def shows_page(display, wid, size, theme, shot):
    """True once the window shows the page in `theme`: the page read its settings at its start."""
    return (display.run("import", "-window", wid, shot).returncode == 0
            and smoke.pixel(shot, size[0] // 4, size[1] - 40) == BACKGROUND[theme])


def message(display, main_wid):
    """The id of the visible dialog over the main window, or None."""
    r = display.run("xdotool", "search", "--onlyvisible", "--name", "^Vexlo$")
    for wid in r.stdout.split():
        wid = hex(int(wid))
        if int(wid, 16) != int(main_wid, 16) and "_NET_WM_WINDOW_TYPE_DIALOG" in display.run(
                "xprop", "-id", wid, "_NET_WM_WINDOW_TYPE").stdout:
            return wid
    return None


def test_the_page_comes_back_once_after_its_process_ends(display, home):
    data = os.path.join(home, "data", smoke.IDENT)
    os.makedirs(data, mode=0o700)
    store_settings(data, "dark", "en")
    app = smoke.App(display, home)
    shot = os.path.join(smoke.SHOTS, "page-crash-window.png")
    try:
        w = smoke.booted_window(display, app, shot)
        wid, size, place = w[5], (w[2], w[3]), (w[0], w[1])
        smoke.wait_for("the dark page", lambda: shows_page(display, wid, size, "dark", shot), timeout=30, step=0.5)

        # The process ends once: the page comes back by itself, reading the settings anew.
        store_settings(data, "light", "en")
        killed = kill_page(app, display, wid, size, "dark", shot)
        smoke.wait_for("the page to be loaded again", lambda: shows_page(display, wid, size, "light", shot),
                       timeout=60, step=0.3)
        assert killed not in page_processes(app)

        # Ended again right after, in each theme and language: a message instead of a page that keeps ending;
        # its default button loads the page again, in the settings stored meanwhile.
        shots = {}
        for theme, lang, then in (("light", "en", ("dark", "tr")), ("dark", "tr", ("light", "tr")),
                                  ("light", "tr", ("dark", "en")), ("dark", "en", None)):
            kill_page(app, display, wid, size, theme, shot)
            dialog = smoke.wait_for("the message", lambda: message(display, wid), timeout=60, step=0.3)
            assert page_processes(app) == [], "the page was loaded again after it ended again at once"
            x, y, width, height = smoke.window_info(display, "-id", dialog)[:4]
            assert width < 700 and height < 400, (width, height)
            shots[theme, lang] = os.path.join(smoke.SHOTS, f"page-stopped-{theme}-{lang}.png")
            display.run("import", "-window", dialog, shots[theme, lang])
            display.run("import", "-window", "root", "-crop", f"{size[0]}x{size[1]}+{place[0]}+{place[1]}",
                        "+repage", os.path.join(smoke.SHOTS, f"page-stopped-window-{theme}-{lang}.png"))
            if then is None:
                break
            store_settings(data, *then)
            display.run("xdotool", "windowactivate", "--sync", dialog)
            display.run("xdotool", "key", "Return")
            smoke.wait_for("the page to be loaded on request",
                           lambda: shows_page(display, wid, size, then[0], shot), timeout=60, step=0.3)
            assert message(display, wid) is None

        # The message speaks the user's language.
        for theme in ("dark", "light"):
            same = subprocess.run(["compare", "-metric", "AE", shots[theme, "en"], shots[theme, "tr"], "null:"],
                                  capture_output=True, text=True)
            assert same.returncode != 0, f"{theme}: the English and the Turkish message look the same"

        # Closed, the message leaves no window without its page: with no tray to keep it in, the program quits,
        # cleanly.
        display.run("xdotool", "windowactivate", "--sync", dialog)
        display.run("xdotool", "key", "Escape")
        assert app.proc.wait(timeout=30) == 0
    except BaseException:
        app.kill()
        raise
    assert app.terminate() == 0
