// Loaded into the real page by the run-control end-to-end test. There are no
// screens yet: this probe stands in for them. It starts the engine, signs in
// and out, sends prompts through the composer's path, stops runs, and calls
// the data actions, and reports the state the screens would show.

import { bucketPrefix } from "../../src/engine/persistence/buckets";
import { submit } from "../../src/engine/composer";
import {
  deleteAccount,
  deleteAllChats,
  downloadAccountData,
  downloadAllChats,
  restoreFromBackup,
} from "../../src/engine/persistence/dataActions";
import { stopRun } from "../../src/engine/run/runControl";
import { signIn, signOut } from "../../src/engine/signIn";
import { switchMode } from "../../src/engine/persistence/sessions";
import { start } from "../../src/engine/start";
import { appStore } from "../../src/engine/store";
import { turnText } from "../../src/engine/turn";
import { ServiceApi } from "../../src/engine/wrappers";
import { t } from "../../src/i18n";

const runs: Promise<void>[] = [];

function state() {
  const s = appStore.getState();
  const last = s.session.turns[s.session.turns.length - 1];
  return {
    authed: s.authed,
    user: s.user?.id ?? null,
    mode: s.mode,
    sessions: s.sessions.map((entry) => entry.id),
    toasts: s.toasts.map((toast) => toast.text),
    running: s.run !== null,
    queue: s.run?.queue ?? [],
    session: s.session.id,
    turns: s.session.turns.map((turn) => [turn.prompt, turn.status]),
    lastText: last ? turnText(last) : "",
  };
}

const probe = {
  start,
  state,
  signIn,
  signOut,
  hasToken: () => ServiceApi.hasToken(),
  prefix: () => bucketPrefix(appStore.getState()),
  chatMode: () => switchMode("chat"),
  /** Sends as the composer does, without waiting for the run. */
  submit(text: string): void {
    runs.push(submit(text));
  },
  /** Resolves once every run started here has ended. */
  async idle(): Promise<void> {
    await Promise.all(runs.splice(0));
  },
  stop: () => stopRun(),
  downloadAllChats,
  deleteAllChats,
  /** A restore that lets the backup replace the chats it matches. */
  restoreFromBackup: () => restoreFromBackup(() => Promise.resolve(true)),
  downloadAccountData,
  deleteAccount,
  text: (key: string, values?: Record<string, string>) => t(key, values),
};

declare global {
  interface Window {
    vexloRunProbe?: typeof probe;
  }
}

window.vexloRunProbe = probe;
