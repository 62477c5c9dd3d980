// Small builders and a clean state for the session tests.

import { afterEach, beforeEach, vi } from "vitest";

import { bucketPrefixOf } from "../persistence/buckets";
import { cancelDraftsWrite } from "../persistence/drafts";
import { FakeHost } from "./fakeHost";
import { forgetToolLists } from "../mcpActions";
import { markFileListStale } from "../projects";
import { storedDocuments } from "../persistence/readGuard";
import { resetActiveRun } from "../run/activeRun";
import { resetSaving } from "../persistence/saving";
import { resetListRebuilds } from "../persistence/sessions";
import { resetShellHandlers } from "../shellEvents";
import { newSessionDocument, type SessionDocument } from "../persistence/sessionDocument";
import { appStore, initialAppState, type ProjectInfo, type RunRecord } from "../store";
import type { Turn } from "../turn";

export const testUser = { id: "user-1", email: "a@example.com" };
export const testPrefix = bucketPrefixOf(testUser.id);
export const testProject: ProjectInfo = { key: "p0123456789abcdef", name: "demo", path: "/work/demo", branch: "main", hasInstructions: false };

/** The page's state as at start, signed in, code mode with the test project open; no spies, no saves. */
export function resetEngineState(): void {
  vi.restoreAllMocks();
  resetSaving();
  cancelDraftsWrite();
  resetActiveRun();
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
 * and the clean signed-in state.
 */
export function engineTestBed(host: { current: FakeHost }): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    host.current = new FakeHost();
    resetEngineState();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}
