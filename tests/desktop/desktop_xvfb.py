#!/usr/bin/env python3
"""The desktop integration of the real app, seen from outside: the quick-ask
hot key, the tray menu and Quit, notifications, close to tray, the window's
theme and drag, a save under a file-size limit. Runs the app with a probe
page (vexlo-probe) on Xvfb with openbox, notification-daemon and a stand-in
for the panel's tray watcher, in the D-Bus session of dbus-run-session.

Usage: dbus-run-session -- desktop_xvfb.py <build folder> [screenshot folder]
Prints "suite-result: P F" as its last line.
"""
import os
import re
import resource
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, ProbeApp, wait_for  # noqa: E402
from page_process import (test_a_page_process_killed_as_it_starts_leaves_the_app_running_or_ending_in_order,  # noqa: E402
                          test_a_trap_ends_the_app_within_its_bound_whatever_the_trapped_thread_holds,
                          test_a_window_without_its_page_comes_back)
from quit_promises import (test_a_launch_waiting_for_a_silent_instance_ends_when_asked,  # noqa: E402
                           test_a_quit_during_a_restore_is_told_at_the_next_start,
                           test_a_termination_signal_as_the_program_starts_ends_it_in_order,
                           test_a_termination_signal_during_the_launchers_hand_over_ends_it_in_order,
                           test_no_page_process_outlives_the_app, test_signals_sent_together_let_the_page_save,
                           test_the_quit_keeps_its_promises)
from xdisplay import OwnHome, keyring_files  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None

# X key codes (evdev + 8) and modifier masks.
KEY_F5 = 63 + 8
CONTROL_MASK, MOD1_MASK = 4, 8
QUICK_ASK = {"hotkey": "Ctrl+Shift+K", "closeToTray": True}
# What a quit gives the page, in seconds (of the 4 s a quit takes at most; the rest is the program's own end).
QUIT_GRACE = 3.5
ENGLISH_MENU = ["Open Vexlo", "New chat", "-", "Check for updates", "Settings", "-", "Quit"]
TURKISH_MENU = ["Vexlo'yu aç", "Yeni sohbet", "-", "Güncellemeleri denetle", "Ayarlar", "-", "Çık"]


def labels(app):
    return [label for _, label in app.tray_layout()]


def chattr(flag, path):
    return subprocess.run(["chattr", flag, path], capture_output=True).returncode == 0


def test_hot_key_toggles_and_survives_refused_changes(desktop):
    desktop.start_watcher()
    app = ProbeApp(desktop, "--minimized", shell=QUICK_ASK)
    try:
        app.wait_ready()
        assert app.state() == "hidden"

        app.key("ctrl+shift+k")
        app.wait_state("active")
        wait_for("quick_ask", lambda: app.events() == ["quick_ask"])
        app.key("ctrl+shift+k")
        app.wait_state("hidden")
        assert app.events() == ["quick_ask"], "putting the window away tells the page nothing"

        # Held for a second, the key repeats; it still toggles once.
        desktop.run("xdotool", "keydown", "ctrl+shift+k")
        time.sleep(1)
        desktop.run("xdotool", "keyup", "ctrl+shift+k")
        app.wait_state("active")
        wait_for("the second quick_ask", lambda: len(app.events()) == 2)
        time.sleep(0.3)
        assert app.state() == "active" and app.events() == ["quick_ask"] * 2, (app.state(), app.events())

        # Another program holds Ctrl+Alt+F5: refused, the old key stays.
        holder = desktop.grab_key(KEY_F5, CONTROL_MASK | MOD1_MASK)
        try:
            assert app.call("shell_settings_set", {"patch": {"hotkey": "ctrl+alt+f5"}}) == {"ok": False,
                                                                                        "value": "in_use"}
            info = app.ok("shell_settings_get")
            assert info["hotkeyStatus"] == {"registered": "Ctrl+Shift+K", "error": "in_use", "skipped": False}, info
            assert info["settings"]["hotkey"] == "Ctrl+Shift+K"
        finally:
            holder.stdin.close()
        app.key("ctrl+shift+k")
        app.wait_state("hidden")

        # The start-up entry cannot be written: the new key is taken back.
        autostart = os.path.join(app.config, "autostart")
        os.makedirs(autostart)
        if not chattr("+i", autostart):
            print("  (skipped the autostart case: no immutable flag here)")
        else:
            try:
                reply = app.call("shell_settings_set", {"patch": {"hotkey": "Ctrl+Alt+F6", "autostart": True}})
            finally:
                chattr("-i", autostart)
            assert not reply["ok"] and reply["value"].startswith("autostart: "), reply
            info = app.ok("shell_settings_get")
            assert info["hotkeyStatus"]["registered"] == "Ctrl+Shift+K", info
            assert info["settings"]["hotkey"] == "Ctrl+Shift+K" and not info["settings"]["autostart"], info
            app.key("ctrl+shift+k")
            app.wait_state("active")
            desktop.run("xdotool", "key", "ctrl+alt+F6")
            time.sleep(0.3)
            assert len(app.events()) == 3 and app.state() == "active", (app.events(), app.state())
    finally:
        app.kill()
        desktop.stop_watcher()


def test_tray_notifications_close_and_quit(desktop):
    desktop.start_watcher()
    app = ProbeApp(desktop, "--minimized", shell=QUICK_ASK)
    try:
        app.wait_ready()
        assert labels(app) == ENGLISH_MENU, labels(app)
        assert "'Vexlo'" in app.tray_property("Title")
        if SHOTS:
            icon = os.path.join(app.home, "cache", "app.vexlo.desktop", "run", "tray", "vexlo-tray.png")
            subprocess.run(["convert", icon, "-scale", "800%", os.path.join(SHOTS, "tray-icon.png")])

        # Open (also the middle click on the icon) only shows the window;
        # Check for updates also tells the page.
        app.tray_click("Open Vexlo")
        app.wait_state("active")
        app.key("ctrl+shift+k")
        app.wait_state("hidden")
        app.tray_middle_click()
        app.wait_state("active")
        app.key("ctrl+shift+k")
        app.wait_state("hidden")
        app.tray_click("Check for updates")
        app.wait_state("active")
        wait_for("check_updates", lambda: app.events() == ["check_updates"])

        # Notifications: off, then on with the window in front, then iconified.
        assert app.ok("shell_notify", {"kind": "finished"}) is False
        app.ok("shell_settings_set", {"patch": {"notifications": True}})
        assert app.ok("shell_notify", {"kind": "finished"}) is False
        desktop.run("xdotool", "windowminimize", app.window())
        app.wait_state("iconic")
        assert app.ok("shell_notify", {"kind": "finished"}) is True
        wait_for("the notification", lambda: desktop.notifications() == [("Vexlo finished a task", "")])
        if SHOTS:
            time.sleep(1)  # for the popup to be drawn
            desktop.screenshot(os.path.join(SHOTS, "desktop-notification.png"))

        app.ok("shell_set_lang", {"lang": "tr"})
        wait_for("the Turkish menu", lambda: labels(app) == TURKISH_MENU)
        assert app.ok("shell_notify", {"kind": "approval"}) is True
        wait_for("the Turkish notification", lambda: desktop.notifications()[1:] == [("Vexlo onayını bekliyor", "")])

        # Close to tray: hidden, still running, the hint once (even with
        # notifications off), trayHintShown stored.
        app.ok("shell_settings_set", {"patch": {"notifications": False}})
        app.tray_click("Vexlo'yu aç")
        app.wait_state("active")
        desktop.run("wmctrl", "-i", "-c", app.window())
        app.wait_state("hidden")
        hint = ("Vexlo bildirim alanında çalışmaya devam ediyor", "Kapatmak için simgenin menüsünden Çık'ı seç.")
        wait_for("the tray hint", lambda: desktop.notifications()[2:] == [hint])
        assert app.alive() and app.shell_json()["trayHintShown"] is True
        app.key("ctrl+shift+k")
        app.wait_state("active")
        desktop.run("wmctrl", "-i", "-c", app.window())
        app.wait_state("hidden")
        time.sleep(0.5)
        assert len(desktop.notifications()) == 3 and app.alive(), desktop.notifications()

        # Quit from the tray with a page that never calls shell_quit: the
        # program ends after the page's grace, without showing the window.
        assert app.events() == ["check_updates", "quick_ask"], app.events()
        clicked = time.monotonic()
        app.tray_click("Çık")
        while app.alive():
            assert app.state() == "hidden", "Quit showed the window"
            assert time.monotonic() - clicked < 60, "still running 60 s after Quit"
            time.sleep(0.1)
        elapsed = time.monotonic() - clicked
        assert app.wait_exit() == 0
        assert elapsed >= QUIT_GRACE, elapsed
        assert app.quit_end() == "its bound", app.quit_end()
        assert app.events() == ["check_updates", "quick_ask", "quit"], app.events()
    finally:
        app.kill()
        desktop.stop_watcher()


def test_theme_title_bar_drag_and_a_file_size_limit(desktop):
    app = ProbeApp(desktop, shell={"hotkey": None})
    theme = os.path.join(app.config, "gtk-3.0")
    os.makedirs(theme)
    with open(os.path.join(theme, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    try:
        app.wait_ready()
        app.wait_state("active")
        scheme = lambda: app.ok("probe.scheme")
        assert scheme() == "dark", "the desktop's own choice"
        app.ok("set_native_theme", {"theme": "light"})
        assert scheme() == "light"
        app.ok("set_native_theme", {"theme": "system"})
        assert scheme() == "dark"
        assert app.ok("env_info")["os"] == "Linux"

        # A drag asked for after the button was let go moves nothing.
        x, y = app.geometry()
        desktop.run("xdotool", "mousemove", str(x + 300), str(y + 24), "click", "1")
        wait_for("the page to see the press", lambda: app.out()["pressed"] == 1)
        app.ok("window_drag")
        time.sleep(0.3)
        assert app.geometry() == (x, y), (app.geometry(), (x, y))

        # Held on the title bar, the window follows the pointer.
        assert drag_title_bar(desktop, app, 300, lambda: app.out()["pressed"] == 2), (app.geometry(), (x, y))

        # Under a file-size limit (started with its signal at the default action, as from a shell with
        # `ulimit -f`), a save past the limit fails with its error and leaves no temporary file; the app stays.
        # The text is 12,000 characters of three bytes in the file: past the limit, while the page's message
        # of it stays under the limit (the web view's large messages are themselves files the limit counts).
        app.ok("settings_write", {"value": {"keep": 1}})
        resource.prlimit(app.proc.pid, resource.RLIMIT_FSIZE, (32768, 32768))
        call_id = app.send("settings_write", {"value": "\u4e00" * 12000})
        reply = wait_for("the save's reply", lambda: ((o := app.out()) and o["results"].get(call_id)) or not app.alive())
        # Each writer has a temporary file of its own: settings.<process>-<random>.tmp.
        temp = re.escape(os.path.join(app.data, "settings.")) + r"\d+-[0-9a-f]+\.tmp"
        assert reply and reply["ok"] is False and re.fullmatch(f"Yazılamadı: {temp}: File too large \\(os error 27\\)", reply["value"]), \
            (reply, app.proc.poll())
        assert app.alive() and app.ok("settings_read") == {"keep": 1}
        assert not [name for name in os.listdir(app.data) if name.endswith(".tmp")], os.listdir(app.data)
    finally:
        app.kill()


def drag_title_bar(desktop, app, at, pressed=lambda: True, timeout=20):
    """Holds the primary button `at` pixels into the title bar, moves the
    pointer by (150, -50) and lets go: the window follows. False when it
    stayed where it was."""
    x, y = app.geometry()
    desktop.run("xdotool", "mousemove", str(x + at), str(y + 20), "mousedown", "1")
    wait_for("the page to see the press", pressed)
    for step in range(1, 6):
        desktop.run("xdotool", "mousemove", str(x + at + 30 * step), str(y + 20 - 10 * step))
        time.sleep(0.05)
    desktop.run("xdotool", "mouseup", "1")
    near = lambda g: abs(g[0] - (x + 150)) <= 4 and abs(g[1] - (y - 50)) <= 4
    try:
        wait_for(f"the window to follow the pointer from {(x, y)}", lambda: near(app.geometry()), timeout=timeout)
        return True
    except AssertionError:
        return False


def test_the_real_page_title_bar_drags_the_window(desktop):
    app = ProbeApp(desktop, binary=os.path.join(BUILD, "vexlo"), shell={"hotkey": None})
    try:
        app.wait_state("active", timeout=60)
        # The page shows the window after its first paint; its title bar may
        # take a moment longer to answer, so a drag that moved nothing is tried
        # again.
        assert any(drag_title_bar(desktop, app, 640, timeout=1) for _ in range(30)), "the window never moved"
    finally:
        app.kill()


def test_without_a_tray_closing_quits(desktop):
    """No StatusNotifier host on the session bus: close to tray has no effect (the settings are told so), the hot
    key puts the window away by minimising it, and closing the window quits, with no hint about a tray."""
    assert not desktop.name_has_owner("org.kde.StatusNotifierWatcher")
    app = ProbeApp(desktop, shell=QUICK_ASK)
    try:
        app.wait_ready()
        app.wait_state("active")
        assert app.ok("shell_settings_get")["trayAvailable"] is False
        assert app.ok("probe.answerQuit") is True
        before = len(desktop.notifications())
        app.key("ctrl+shift+k")
        app.wait_state("iconic")
        app.key("ctrl+shift+k")
        app.wait_state("active")
        desktop.run("wmctrl", "-i", "-c", app.window())
        assert app.wait_exit() == 0
        assert app.events()[-1:] == ["quit"], app.events()
        assert len(desktop.notifications()) == before, "no hint without a tray"
        assert app.shell_json().get("trayHintShown") is not True
    finally:
        app.kill()


def test_close_ends_the_program_unless_kept_in_the_tray(desktop):
    """Closing quits as the tray's Quit does: the window goes at once, and the page is told to quit and ends the
    program once it has saved."""
    app = ProbeApp(desktop, shell={"hotkey": None})
    try:
        app.wait_ready()
        app.wait_state("active")
        assert app.ok("probe.answerQuit") is True
        desktop.run("wmctrl", "-i", "-c", app.window())
        assert app.wait_exit(timeout=60) == 0
        assert app.quit_end() == "the page finished", "ended by the page, not by the grace period"
        assert app.events() == ["quit"], app.events()
    finally:
        app.kill()

    # After Quit a close request hides the window at once, and the quit goes on: a page that never calls
    # shell_quit is given the whole grace period.
    desktop.start_watcher()
    app = ProbeApp(desktop, shell=QUICK_ASK)
    try:
        app.wait_ready()
        app.wait_state("active")
        clicked = time.monotonic()
        app.tray_click("Quit")
        desktop.run("wmctrl", "-i", "-c", app.window())
        app.wait_state("hidden")
        assert app.alive()
        assert app.wait_exit(timeout=60) == 0
        assert time.monotonic() - clicked >= QUIT_GRACE, "ended by the close request, not by the Quit's grace period"
        assert app.quit_end() == "its bound", app.quit_end()
        assert app.events() == ["quit"], app.events()
    finally:
        app.kill()
        desktop.stop_watcher()


def test_the_secret_service_keeps_its_keyrings_in_the_sessions_home(desktop):
    # Started on demand by the bus, as the app's first sign-in starts it.
    r = desktop.run("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.DBus.Properties.Get",
                    "org.freedesktop.Secret.Service", "Collections")
    assert r.returncode == 0, r.stderr
    assert wait_for("the keyring's folder", lambda: keyring_files(desktop.env)), "nothing in the session's home"


def chosen(test):
    """Whether to run the test: all of them, or those whose names hold a word of VEXLO_WINDOW_TESTS (comma-separated)."""
    words = [word for word in os.environ.get("VEXLO_WINDOW_TESTS", "").split(",") if word]
    return not words or any(word in test.__name__ for word in words)


def main():
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    home = OwnHome()
    desktop = Desktop(BUILD)
    desktop.shots = SHOTS
    passed = failed = 0
    started = time.monotonic()
    try:
        for test in (test_hot_key_toggles_and_survives_refused_changes, test_tray_notifications_close_and_quit,
                     test_theme_title_bar_drag_and_a_file_size_limit, test_the_real_page_title_bar_drags_the_window,
                     test_without_a_tray_closing_quits,
                     test_close_ends_the_program_unless_kept_in_the_tray,
                     test_a_window_without_its_page_comes_back,
                     test_a_page_process_killed_as_it_starts_leaves_the_app_running_or_ending_in_order,
                     test_a_trap_ends_the_app_within_its_bound_whatever_the_trapped_thread_holds,
                     test_the_quit_keeps_its_promises,
                     test_a_termination_signal_as_the_program_starts_ends_it_in_order,
                     test_a_termination_signal_during_the_launchers_hand_over_ends_it_in_order,
                     test_a_launch_waiting_for_a_silent_instance_ends_when_asked,
                     test_no_page_process_outlives_the_app,
                     test_signals_sent_together_let_the_page_save,
                     test_a_quit_during_a_restore_is_told_at_the_next_start,
                     test_the_secret_service_keeps_its_keyrings_in_the_sessions_home):
            if not chosen(test):
                continue
            t0 = time.monotonic()
            try:
                test(desktop)
                print(f"ok - {test.__name__} ({time.monotonic() - t0:.1f} s)")
                passed += 1
            except BaseException:
                print(f"FAIL - {test.__name__}")
                traceback.print_exc()
                for app in desktop.apps[-2:]:
                    print(app.log_text()[-3000:])
                failed += 1
    finally:
        desktop.close()
        home.close()
    # Nothing of the suite's keyrings is left in the user's home.
    if home.report():
        passed += 1
    else:
        failed += 1
    print(f"desktop suite: {time.monotonic() - started:.1f} s")
    print(f"suite-result: {passed} {failed}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
