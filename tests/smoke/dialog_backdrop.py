"""A dialog's backdrop in the real window, signed in through a real Secret
Service: under the command palette the title bar's strip over the sidebar
takes the same shade as the sidebar below it, in both themes.

Run by xvfb_smoke.py (after its window manager started), whose helpers it uses.
"""
import os

import xvfb_smoke as smoke
from run_window import KEYRING, chat_home, signed_in_window, ended_cleanly

# Empty spots of the page (the title bar is the page's own, so window and page coordinates agree): in the middle
# of the strip over the sidebar, between the name and the collapse button (the window's frame takes its top rows),
# and in the sidebar just below the 40-pixel bar.
STRIP = (150, 20)
SIDEBAR = (150, 46)


def colours(display, wid, shot):
    """The strip's and the sidebar's colours as (r, g, b) each, or None when the window could not be read."""
    if display.run("import", "-window", wid, shot).returncode != 0:
        return None
    rgb = lambda spot: tuple(int(smoke.pixel(shot, *spot)[i:i + 2], 16) for i in (0, 2, 4))
    return rgb(STRIP), rgb(SIDEBAR)


def near(a, b, fuzz=3):
    return all(abs(x - y) <= fuzz for x, y in zip(a, b))


def steady(display, wid, shot, differs_from=None):
    """The colours once two shots in a row agree (the backdrop fades in), and differ from `differs_from`'s sidebar."""
    seen = []

    def settled():
        now = colours(display, wid, shot)
        if now is None or (differs_from and near(now[1], differs_from[1])):
            return None
        seen.append(now)
        return len(seen) > 1 and seen[-2] == now and now

    return smoke.wait_for("the window's colours to settle", settled, timeout=30, step=0.3)


def test_dialog_backdrop_shades_the_title_bar_strip(display, home):
    runtime, _ = chat_home(home)
    service = smoke.FakeService()
    key = lambda *keys: display.run("xdotool", "key", "--delay", "40", *keys)
    app = smoke.App(display, home, env={"VEXLO_API_URL": service.origin, "VEXLO_TEST_RUNTIME": runtime},
                    wrapper=["dbus-run-session", "--", "bash", "-c", KEYRING])
    with ended_cleanly(app, service):
        wid = signed_in_window(display, app, service, home)[5]
        shot = os.path.join(home, "shot.png")
        for theme in ("dark", "light"):
            bare = steady(display, wid, shot)
            assert near(*bare), f"{theme}: the strip {bare[0]}, the sidebar {bare[1]}"
            key("ctrl+k")
            shaded = steady(display, wid, shot, differs_from=bare)
            display.run("import", "-window", wid, os.path.join(smoke.SHOTS, f"real-window-dialog-over-titlebar-{theme}.png"))
            assert near(*shaded), f"{theme}: under the palette the strip {shaded[0]}, the sidebar {shaded[1]}"
            assert not near(shaded[0], bare[0]), f"{theme}: the strip {shaded[0]} is not shaded"
            if theme == "dark":
                # The palette's own entry switches the theme and closes it.
                display.run("xdotool", "type", "--delay", "40", "Switch light")
                key("Return")
                smoke.wait_for("the light theme", lambda: (now := colours(display, wid, shot)) and now[1][0] > 150,
                               timeout=30, step=0.3)
            else:
                key("Escape")
