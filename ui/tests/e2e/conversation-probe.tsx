// Loaded into the real page by the conversation browser tests. There is no
// sign-in screen or composer yet: this probe draws the page's root from its
// own copy of the sources (so its store is the one the tests drive) and calls
// the engine's actions in their place: sign-in, modes and projects, the
// composer's send, opening sessions, and a reply streamed piece by piece.

import { StrictMode } from "react";

import { submit } from "../../src/engine/composer";
import { openProject } from "../../src/engine/projects";
import { endRun, startRun } from "../../src/engine/run/runControl";
import { newSession, openSession, switchMode } from "../../src/engine/persistence/sessions";
import { changeSettings } from "../../src/engine/settings";
import { signIn } from "../../src/engine/signIn";
import type { SessionDocument } from "../../src/engine/persistence/sessionDocument";
import { appStore, type Mode, type SettingsDocument } from "../../src/engine/store";
import { openDialog } from "../../src/engine/toasts";
import { applyLiveEvent, finishTurn, startTurn } from "../../src/engine/run/turnRecords";
import { AppRoot } from "../../src/screens/AppRoot";
import { replacePageRoot } from "./pageRoot";

// A reply the test streams piece by piece, for the scroll checks.
let streaming: { sessionId: string; turnId: string } | null = null;

const probe = {
  /** Draws the page's root from this probe's sources in place of the page's own. */
  mount(): void {
    replacePageRoot(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
  },

  /** Signs in and shows an empty session of the mode. */
  async signIn(mode: Mode): Promise<void> {
    const failed = await signIn("e2e@example.com", "secret");
    if (failed !== null) throw new Error(failed);
    probe.newSession(mode);
  },

  openProject: (path: string) => openProject(path, false),
  /** A new empty session of the mode (a project stays open). */
  newSession(mode: Mode): void {
    if (appStore.getState().mode === mode) newSession();
    else switchMode(mode);
  },
  openSession,
  /** Sends as the composer does, and waits for the run. */
  send: (text: string) => submit(text),

  settings: (patch: Partial<SettingsDocument>) => changeSettings(patch),

  /** Starts a run whose reply the test streams with `append`. */
  startStream(prompt: string): void {
    if (!startRun()) throw new Error("a run exists");
    const sessionId = appStore.getState().session.id;
    streaming = { sessionId, turnId: startTurn(sessionId, prompt) };
  },
  append(text: string): void {
    if (streaming) applyLiveEvent(streaming.sessionId, streaming.turnId, { type: "delta", text });
  },
  async endStream(): Promise<void> {
    if (!streaming) return;
    finishTurn(streaming.sessionId, streaming.turnId, "done");
    streaming = null;
    await endRun();
  },

  /** Shows a session document as it is, unchecked (as a fault elsewhere could leave it). */
  showSession: (doc: SessionDocument) => appStore.setState({ session: doc }),
  dialog: () => appStore.getState().dialog,
  openMcpSettings: () => openDialog({ kind: "settings", tab: "mcp" }),
  closeDialog: () => openDialog(null),
  session: () => JSON.parse(JSON.stringify(appStore.getState().session)) as unknown,
};

declare global {
  interface Window {
    vexloConversation?: typeof probe;
  }
}

window.vexloConversation = probe;
