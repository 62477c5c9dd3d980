// The desktop shell's messages to the page: the "shell-action" and
// "deep-link" events and the links that waited for the page, and the
// page's notification requests. What an action or a link does beyond quitting
// is given by the handlers the screens install.

import { hasHost, listen } from "./ipc";
import { stopAndWait } from "./run/activeRun";
import { flushAllSaves } from "./persistence/flushAll";
import { ShellApi } from "./wrappers";

/** How long the quit action waits for the run to end. */
export const quitGraceMs = 2_500;

export interface ShellEventHandlers {
  /** A "shell-action" word: quick_ask, new_chat, settings, check_updates or quit. */
  onAction(action: string): Promise<void> | void;
  /** A link of the app's scheme, from the event or from those that waited. */
  onDeepLink(link: string): Promise<void> | void;
  /** Carries out a link that waited for a sign-in; called after every sign-in. */
  replayPendingLink(): Promise<void> | void;
}

function ignore(work: () => unknown): Promise<void> {
  return Promise.resolve()
    .then(work)
    .then(
      () => undefined,
      () => undefined,
    );
}

/** Quits: stops the run (waiting at most 2.5 s), writes every pending save, then ends the program. */
export async function quitApp(): Promise<void> {
  await ignore(() => stopAndWait(quitGraceMs));
  await ignore(() => flushAllSaves());
  await ignore(() => ShellApi.quit());
}

function defaultHandlers(): ShellEventHandlers {
  return {
    onAction: (action) => (action === "quit" ? quitApp() : undefined),
    onDeepLink: () => undefined,
    replayPendingLink: () => undefined,
  };
}

export const shellHandlers: ShellEventHandlers = defaultHandlers();

/** Installs the given handlers; `resetShellHandlers` puts the defaults back. */
export function setShellHandlers(handlers: Partial<ShellEventHandlers>): void {
  Object.assign(shellHandlers, handlers);
}

let listening: Promise<void> | null = null;

/** Puts the default handlers back and lets the listeners start again; for tests. */
export function resetShellHandlers(): void {
  Object.assign(shellHandlers, defaultHandlers());
  listening = null;
}

/** Carries a link out, then tells the shell it was shown: until then the shell keeps it for a page loaded again. */
async function showLink(link: string): Promise<void> {
  await ignore(() => shellHandlers.onDeepLink(link));
  await ignore(() => ShellApi.linkShown(link));
}

/**
 * Once per page load: listens to "shell-action" and then "deep-link", and
 * only then takes the links that waited (the native side sends later links as
 * events from that call on, so none is lost), handling them in order.
 */
export function startShellListeners(): Promise<void> {
  listening ??= (async () => {
    if (!hasHost()) return;
    await ignore(() => listen<unknown>("shell-action", (action) => void ignore(() => shellHandlers.onAction(String(action)))));
    await ignore(() => listen<unknown>("deep-link", (link) => void showLink(String(link))));
    let links: unknown = [];
    try {
      links = await ShellApi.takeLinks();
    } catch {
      links = [];
    }
    if (!Array.isArray(links)) return;
    for (const link of links) {
      if (typeof link === "string") await showLink(link);
    }
  })();
  return listening;
}

/** Asks for a desktop notification ("finished" or "approval"); every failure is ignored. */
export function notifyShell(kind: "finished" | "approval"): void {
  void ignore(() => ShellApi.notify(kind));
}
