import { hasHost, invoke } from "./engine/ipc";

export type BootOutcome = { ok: boolean };

let boot: Promise<BootOutcome> | null = null;

/**
 * The page's start through its command layer: reads the settings document.
 * Runs once however often it is called (strict mode mounts twice). The agent
 * engine's full start replaces this step.
 */
export function bootApp(): Promise<BootOutcome> {
  boot ??= (async () => {
    if (!hasHost()) return { ok: false };
    try {
      await invoke("settings_read");
      return { ok: true };
    } catch {
      return { ok: false };
    }
  })();
  return boot;
}
