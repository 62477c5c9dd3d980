import { hasHost } from "./engine/ipc";
import { start } from "./engine/start";

export type BootOutcome = { ok: boolean };

let boot: Promise<BootOutcome> | null = null;

/**
 * The page's start: the engine's start through the command layer (settings,
 * theme and language, the window shown unless the program was started
 * hidden, the last project, the stored sign-in, the shell's events). Runs
 * once however often it is called (strict mode mounts twice). Without a host
 * there is nothing to start.
 */
export function bootApp(): Promise<BootOutcome> {
  boot ??= (async () => {
    if (!hasHost()) return { ok: false };
    await start();
    return { ok: true };
  })();
  return boot;
}
