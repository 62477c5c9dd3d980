import { currentWindow, hasHost, invoke } from "../engine/ipc";

let started = false;

/** After two animation frames or 250 ms, whichever comes first. */
function afterFirstPaint(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve();
    };
    requestAnimationFrame(() => requestAnimationFrame(finish));
    setTimeout(finish, 250);
  });
}

/**
 * Shows window "main" and gives it the focus once the first screen is drawn,
 * unless the program was started hidden. When the shell cannot say, the
 * window stays as it is and the native reveal fallback decides.
 */
export function revealMainWindow(): void {
  if (started || !hasHost()) return;
  started = true;
  void (async () => {
    await afterFirstPaint();
    let startHidden = true;
    try {
      const info = await invoke<{ startHidden?: unknown }>("shell_settings_get");
      startHidden = info?.startHidden !== false;
    } catch {
      return;
    }
    if (startHidden) return;
    try {
      await currentWindow.show();
      await currentWindow.setFocus();
    } catch {
      // The window calls never fail the page.
    }
  })();
}
