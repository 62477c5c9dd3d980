"""The hidden-character class against what the real window draws: every
assigned character the page leaves unmarked leaves ink in the app's web view
(WebKitGTK), in the page's fonts with the web view's fallback, so that no
command can hide a character behind one; U+FFFC, which the class holds, draws
none there."""
import json
import os
import select
import signal
import subprocess
import time

import xvfb_smoke as smoke


def test_every_unmarked_character_draws_ink_in_the_real_window(display, home):
    script = smoke.window_script(home, os.path.join(home, "project"), "blank-glyphs-window.ts")
    env = smoke.window_env(display.name, home)
    proc = subprocess.Popen([os.path.join(smoke.BUILD, "tests", "smoke_conversation_window"), script], env=env,
                            stdout=subprocess.PIPE, stderr=open(os.path.join(home, "app.log"), "ab"), text=True,
                            start_new_session=True)
    try:
        end = time.monotonic() + 300
        ready = None
        while ready is None and time.monotonic() < end:
            if not select.select([proc.stdout], [], [], 1)[0]:
                continue
            line = proc.stdout.readline()
            assert line, "the window ended before the scan"
            message = json.loads(line)
            assert message.get("e2e") != "e2e_failed", message
            if message.get("e2e") == "e2e_ready":
                ready = message["args"]
        assert ready is not None, "timed out waiting for the scan"
        assert ready["letter"] == [False, False], ready
        assert ready["drawn"] > 100_000, ready
        assert ready["blank"] == [], ready["blank"]
        assert ready["objectReplacement"] == [True, True], ready
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=30)
