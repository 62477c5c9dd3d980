// The keys that act anywhere in the page, inputs included: stop the shown
// run, settings, the command palette, a new session, the mode and the
// composer. Escape arrives here only when no pop-up or dialog took it first.

import { useEffect } from "react";

import { stopRun } from "../engine/run/runControl";
import { runIsDisplayed, startNewSession, switchMode } from "../engine/persistence/sessions";
import { appStore, type AppState } from "../engine/store";
import { openDialog } from "../engine/toasts";

export type ShortcutAction =
  | "stopRun"
  | "developerSettings"
  | "settings"
  | "togglePalette"
  | "newSession"
  | "chatMode"
  | "codeMode"
  | "focusComposer";

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The action of a key press in this state, the first of the table that matches; null for none. */
export function shortcutFor(event: ShortcutKey, state: AppState): ShortcutAction | null {
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key;
  if (key === "Escape") return runIsDisplayed(state) && state.dialog === null ? "stopRun" : null;
  if (!ctrl) return null;
  if (event.shiftKey && (key === "D" || key === "d")) return "developerSettings";
  if (key === ",") return "settings";
  if (key === "k" || key === "K") return "togglePalette";
  if (!state.authed) return null;
  if (key === "n" || key === "N") return "newSession";
  if (key === "1") return "chatMode";
  if (key === "2") return "codeMode";
  if (key === "l" || key === "L") return "focusComposer";
  return null;
}

export function runShortcut(action: ShortcutAction): void {
  switch (action) {
    case "stopRun":
      stopRun();
      return;
    case "developerSettings":
      openDialog({ kind: "settings", tab: "developer" });
      return;
    case "settings":
      openDialog({ kind: "settings", tab: "general" });
      return;
    case "togglePalette":
      openDialog(appStore.getState().dialog?.kind === "palette" ? null : { kind: "palette" });
      return;
    case "newSession":
      startNewSession();
      return;
    case "chatMode":
      switchMode("chat");
      return;
    case "codeMode":
      switchMode("code");
      return;
    case "focusComposer":
      window.dispatchEvent(new Event("vexlo:focus-composer"));
  }
}

/** Installs the page's one listener for these keys while mounted (used once, by the page root). */
export function useGlobalShortcuts(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutFor(event, appStore.getState());
      if (action === null) return;
      event.preventDefault();
      runShortcut(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
