// Small builders and a clean state for the session tests.

import { afterEach, beforeEach, vi } from "vitest";

import { bucketPrefixOf } from "./buckets";
import { cancelDraftsWrite } from "./drafts";
import { FakeHost } from "./fakeHost";
import { forgetToolLists } from "./mcpActions";
import { markFileListStale } from "./projects";
import { storedDocuments } from "./readGuard";
import { resetRunControl } from "./runControl";
import { resetRunHooks } from "./runHooks";
import { resetSaving } from "./saving";
import { resetListRebuilds } from "./sessions";
import { resetShellHandlers } from "./shellEvents";
import { installEngineHooks } from "./start";
import { newSessionDocument, type SessionDocument } from "./sessionDocument";
import { appStore, initialAppState, type ProjectInfo, type RunRecord } from "./store";
import type { Turn } from "./turn";

export const testUser = { id: "user-1", email: "a@example.com" };
export const testPrefix = bucketPrefixOf(testUser.id);
export const testProject: ProjectInfo = { key: "p0123456789abcdef", name: "demo", path: "/work/demo", branch: "main", hasInstructions: false };

/** The page's state as at start, signed in, code mode with the test project open; no hooks, no saves. */
export function resetEngineState(): void {
  resetSaving();
  cancelDraftsWrite();
  resetRunHooks();
  resetRunControl();
  resetShellHandlers();
  resetListRebuilds();
  markFileListStale();
  storedDocuments.reset();
  forgetToolLists();
  appStore.setState({ ...initialAppState(), authed: true, user: { ...testUser }, project: testProject }, true);
}

export function makeTurn(fields: Partial<Turn> = {}): Turn {
  return { id: `u${Math.random().toString(16).slice(2, 10)}`, prompt: "do it", startedAt: 1, endedAt: 2, status: "done", blocks: [], credits: 0, changes: [], kind: "normal", ...fields };
}

export function makeDoc(fields: Partial<SessionDocument> = {}): SessionDocument {
  return { ...newSessionDocument("code", "s1", 1), ...fields };
}

/** A run working in `doc`, as run control would record it. */
export function makeRun(doc: SessionDocument, fields: Partial<RunRecord> = {}): RunRecord {
  return {
    sessionId: doc.id,
    session: doc,
    mode: doc.mode,
    bucket: testPrefix + (doc.mode === "chat" ? "chat" : testProject.key),
    project: doc.mode === "code" ? testProject : null,
    instructions: null,
    permMode: "ask",
    compacting: false,
    pendingApproval: null,
    pendingQuestion: null,
    queue: [],
    mcpTools: [],
    ...fields,
  };
}

/**
 * For each test: fake timers (and clock), a new fake host in `host.current`,
 * the clean signed-in state, and run control's hooks installed.
 */
export function engineTestBed(host: { current: FakeHost }): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    host.current = new FakeHost();
    resetEngineState();
    installEngineHooks();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}
