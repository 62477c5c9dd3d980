// Loaded into the real page by the browser tests of the settings, help,
// palette, sidebar and characters screens. It draws the page's root from its
// own copy of the sources (so its store is the one the tests drive), signs in
// through the engine, and stands in for what no screen starts yet: a run in
// another session, and its wait for an approval.

import { StrictMode } from "react";

import { openProject } from "../../src/engine/projects";
import { endRun, startRun } from "../../src/engine/run/runControl";
import { openSession, updateSession } from "../../src/engine/persistence/sessions";
import { changeSettings } from "../../src/engine/settings";
import { handleShellAction } from "../../src/engine/shellRoutes";
import { signIn, signOut } from "../../src/engine/signIn";
import { appStore, type AppState, type Dialog, type SettingsDocument } from "../../src/engine/store";
import { openDialog } from "../../src/engine/toasts";
import { translator } from "../../src/i18n";
import { AppRoot } from "../../src/screens/AppRoot";
import { replacePageRoot } from "./pageRoot";

/** Every toast shown since the probe was loaded, as [level, text]: checked without racing their timers. */
const toastLog: [string, string][] = [];
appStore.subscribe((state, before) => {
  for (const toast of state.toasts) if (!before.toasts.includes(toast)) toastLog.push([toast.level, toast.text]);
});

const probe = {
  mount(): void {
    replacePageRoot(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
  },
  booted: () => appStore.getState().booted,

  async signIn(): Promise<void> {
    const failed = await signIn("e2e@example.com", "secret");
    if (failed !== null) throw new Error(failed);
  },

  signOut,
  /** A word of the tray's or the hot key's menu, as the shell sends it. */
  shellAction: (action: string) => handleShellAction(action),
  settings: (patch: Partial<SettingsDocument>) => changeSettings(patch),
  /** Sets members of the page's state, as an engine action would. */
  set(patch: Partial<AppState>): void {
    appStore.setState(patch);
  },
  openDialog: (dialog: Dialog | null) => openDialog(dialog),
  openSession,
  openProject: (path: string) => openProject(path, false),
  text: (key: string, values?: Record<string, string | number>) => translator(appStore.getState().settings.lang)(key, values),

  /** Starts a run in the displayed session and gives it a live title. */
  startRun(title: string): void {
    if (!startRun()) throw new Error("a run exists");
    updateSession(appStore.getState().session.id, (doc) => ({ ...doc, title }));
  },
  /** The run starts waiting for an approval (or stops waiting). */
  waitForApproval(waiting: boolean): void {
    const run = appStore.getState().run;
    if (run) appStore.setState({ run: { ...run, pendingApproval: waiting ? { callId: "c1", tool: "run_command", command: "ls" } : null } });
  },
  endRun: () => endRun(),

  state() {
    const s = appStore.getState();
    return {
      authed: s.authed,
      dialog: s.dialog,
      screen: s.screen,
      mode: s.mode,
      legal: s.legal,
      settings: s.settings,
      searchHits: s.searchHits,
      sessions: s.sessions.map((meta) => meta.id),
      session: { id: s.session.id, mode: s.session.mode, turns: s.session.turns.length, persona: s.session.persona ?? null },
      project: s.project ? { key: s.project.key, path: s.project.path } : null,
      local: s.local,
      toasts: toastLog.slice(),
    };
  },
};

declare global {
  interface Window {
    vexloScreens?: typeof probe;
  }
}

window.vexloScreens = probe;
