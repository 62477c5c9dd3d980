// The one active run's handle: its start, its stop and the wait for its end,
// and the mark that its session is being deleted. It sits below the sessions
// client and the saving, which ask it whether the run's session may be saved
// and stop the run before its session is deleted; run control builds the run's
// turns on it.

import type { ApprovalDecision, ApprovalRequest, QuestionRequest } from "../approvals";
import { currentBucket } from "../persistence/buckets";
import { appStore, type RunRecord } from "../store";
import { within } from "../within";

/** How long a stop waits for the run to end by default. */
export const stopGraceMs = 8_000;

/** The engine's private handle of the one active run. */
interface RunHandle {
  sessionId: string;
  ac: AbortController;
  /** Set when the run's session is being deleted: it is not saved again, and nobody is notified. */
  discard: boolean;
  done: Promise<void>;
  finish: () => void;
}

let handle: RunHandle | null = null;

/** Forgets the run handle; for tests. */
export function resetActiveRun(): void {
  handle = null;
}

/** An approval request as the run keeps it, with the function that answers it. */
export type PendingApproval = ApprovalRequest & { resolve: (decision: ApprovalDecision) => void };
export type PendingQuestion = QuestionRequest & { resolve: (answer: string) => void };

/**
 * Starts the one run in the displayed session and answers its signal; null
 * while a run or a run handle exists (a stopped run may still be ending).
 */
export function startRun(): AbortSignal | null {
  const state = appStore.getState();
  if (state.run !== null || handle !== null) return null;
  const ac = new AbortController();
  let finish: () => void = () => undefined;
  const done = new Promise<void>((resolve) => {
    finish = resolve;
  });
  const session = state.session;
  handle = { sessionId: session.id, ac, discard: false, done, finish };
  const code = state.mode === "code";
  const run: RunRecord = {
    sessionId: session.id,
    session,
    mode: state.mode,
    bucket: session.mode === state.mode ? (currentBucket(state) ?? "") : "",
    project: code ? state.project : null,
    instructions: code ? state.instructions : null,
    permMode: state.permMode,
    compacting: false,
    pendingApproval: null,
    pendingQuestion: null,
    queue: [],
    mcpTools: [],
  };
  appStore.setState({ run });
  return ac.signal;
}

/** Aborts the run and answers what it waits for: the approval with "stopped", the question with nothing; the queue empties. */
export function stopRun(): void {
  handle?.ac.abort();
  const run = appStore.getState().run;
  if (!run) return;
  const approval = run.pendingApproval as PendingApproval | null;
  const question = run.pendingQuestion as PendingQuestion | null;
  appStore.setState({ run: { ...run, pendingApproval: null, pendingQuestion: null, queue: [] } });
  approval?.resolve({ kind: "deny", reason: "stopped" });
  question?.resolve("");
}

/** Stops the run and waits until it has ended or the grace has passed. */
export async function stopAndWait(graceMs: number = stopGraceMs): Promise<void> {
  const running = handle;
  stopRun();
  if (!running) return;
  await within(running.done, graceMs);
}

export function isDiscarded(): boolean {
  return handle?.discard === true;
}

/** Marks the run's session as being deleted: the run never saves it again. */
export function markDiscard(): void {
  if (handle) handle.discard = true;
}

/**
 * Before sessions are wiped: a run working in one of them (as `wiped` says of
 * its record) is marked discarded, so that it saves nothing, even when it
 * outlives the stop's grace. Answers whether it was.
 */
export function discardRunIf(wiped: (run: RunRecord) => boolean): boolean {
  const run = appStore.getState().run;
  if (!handle || !run || run.sessionId !== handle.sessionId || !wiped(run)) return false;
  handle.discard = true;
  return true;
}

/** The active run's handle as its end sees it. */
export interface RunEnding {
  readonly sessionId: string;
  /** Whether the run was stopped. */
  stopped(): boolean;
  /** Whether its session is being deleted. */
  discarded(): boolean;
  /** Drops the handle: a new run may start. */
  drop(): void;
  /** Tells those waiting for the run's end. */
  finish(): void;
}

/** The handle of the run that ends; null when no run is active. */
export function runEnding(): RunEnding | null {
  const ending = handle;
  if (!ending) return null;
  return {
    sessionId: ending.sessionId,
    stopped: () => ending.ac.signal.aborted,
    discarded: () => ending.discard,
    drop: () => {
      handle = null;
    },
    finish: ending.finish,
  };
}

