// What the sessions client, turn records and compaction need of run control
// and of the start, sign-in and project actions, which build on them. Those
// modules install their functions with `setRunHooks`; until then (and in unit
// tests that replace them) the defaults below stand in.

import type { Mode } from "./persistence/settingsDocument";

export interface RunHooks {
  /** Whether the active run's handle is marked `discard` (its session is being deleted). */
  isDiscarded(): boolean;
  /** Marks the active run's handle `discard`: its session is not saved again. */
  markDiscard(): void;
  /** Stops the run and waits until it ended or the grace passed. */
  stopAndWait(graceMs?: number): Promise<void>;
  /** Sends a prompt as a new turn; the turn shows `displayedPrompt`. */
  send(prompt: string, displayedPrompt: string): Promise<void>;
  /** Starts the one run in the displayed session and answers its abort signal; null when one exists already. */
  startRun(): AbortSignal | null;
  /** Ends the active run (saves its session, drops it). */
  endRun(): Promise<void>;
  /** Switches the displayed mode, with a new empty session of that mode. */
  switchMode(mode: Mode): void;
  /** Opens a project folder. */
  openProject(path: string, quiet: boolean): Promise<void>;
  /** Forces the next fetch of the project's file list. */
  markFileListStale(): void;
  /** Signs the user out after the service said the sign-in expired. */
  sessionExpired(): void;
  /** Writes the composer's drafts now when a write of them waits. */
  flushDrafts(): Promise<void>;
}

function inertHooks(): RunHooks {
  return {
    isDiscarded: () => false,
    markDiscard: () => undefined,
    stopAndWait: () => Promise.resolve(),
    send: () => Promise.resolve(),
    startRun: () => null,
    endRun: () => Promise.resolve(),
    switchMode: () => undefined,
    openProject: () => Promise.resolve(),
    markFileListStale: () => undefined,
    sessionExpired: () => undefined,
    flushDrafts: () => Promise.resolve(),
  };
}

export const runHooks: RunHooks = inertHooks();

/** Installs the given functions; `resetRunHooks` puts the stand-ins back. */
export function setRunHooks(hooks: Partial<RunHooks>): void {
  Object.assign(runHooks, hooks);
}

export function resetRunHooks(): void {
  Object.assign(runHooks, inertHooks());
}
