// Loaded into the real page by the browser tests of the account, plan,
// checkout, usage, data and verification screens. It draws the page's root
// from its own copy of the sources (so its store is the one the tests drive)
// and signs in through the engine.

import { StrictMode } from "react";

import { changeSettings } from "../../src/engine/settings";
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
  async signIn(email: string, password = "secret"): Promise<void> {
    const failed = await signIn(email, password);
    if (failed !== null) throw new Error(failed);
  },
  signOut: () => signOut(),
  settings: (patch: Partial<SettingsDocument>) => changeSettings(patch),
  /** Sets members of the page's state, as an engine action would. */
  set(patch: Partial<AppState>): void {
    appStore.setState(patch);
  },
  openDialog: (dialog: Dialog | null) => openDialog(dialog),
  text: (key: string, values?: Record<string, string | number>) => translator(appStore.getState().settings.lang)(key, values),
  state() {
    const s = appStore.getState();
    return {
      authed: s.authed,
      dialog: s.dialog,
      user: s.user,
      emailVerified: s.emailVerified,
      account: s.account,
      usage: s.usage,
      sessions: s.sessions.map((meta) => meta.id),
      personas: s.local.personas.length,
      legal: s.legal,
      toasts: toastLog.slice(),
    };
  },
};

declare global {
  interface Window {
    vexloAccount?: typeof probe;
  }
}

window.vexloAccount = probe;
