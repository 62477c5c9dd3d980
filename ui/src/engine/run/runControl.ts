// Run control: one run at a time across every session. A run is started from
// the displayed session, runs its turns (the prompt, then the queued ones),
// and ends; a stop aborts its signal, which every request, loop, tool call and
// wait of the run observes, and answers the dialogs it waits on.

import type { ApprovalDecision, ApprovalRequest, QuestionRequest } from "../approvals";
import { currentBucket } from "../persistence/buckets";
import { markFileListStale, refreshProject } from "../projects";
import { forgetSessions, pendingSaveIds, saveSession } from "../persistence/saving";
import { runIsDisplayed, showBusyHint } from "../persistence/sessions";
import { notifyShell } from "../shellEvents";
import { appStore, type RunRecord } from "../store";
import { showToast } from "../toasts";
import { runTurn } from "./turnRunner";
import { refreshUsage } from "../usage";
import { t } from "../../i18n";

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
export function resetRunControl(): void {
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

/**
 * Ends the run: saves its session (unless discarded), drops the handle and
 * the record, and tells those waiting. A run that ended by itself asks for the
 * "finished" notification; a code run whose project is still open refreshes
 * it and its file list.
 */
export async function endRun(): Promise<void> {
  const ending = handle;
  if (!ending) return;
  const record = appStore.getState().run;
  const mine = record !== null && record.sessionId === ending.sessionId ? record : null;
  if (mine && !ending.discard) await saveSession(ending.sessionId);
  handle = null;
  if (mine && appStore.getState().run?.sessionId === ending.sessionId) appStore.setState({ run: null });
  ending.finish();
  if (!ending.ac.signal.aborted && !ending.discard) notifyShell("finished");
  void refreshUsage();
  const project = mine?.mode === "code" ? mine.project : null;
  if (project && appStore.getState().project?.key === project.key) {
    void refreshProject();
    markFileListStale();
  }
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
  let timer: ReturnType<typeof setTimeout> | undefined;
  const grace = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, graceMs);
  });
  await Promise.race([running.done, grace]);
  clearTimeout(timer);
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

/**
 * Before the sessions of a bucket prefix (a whole user, or one bucket) are
 * purged or deleted: a run working there is discarded, and no waiting or
 * later save writes any of them, nor the `also` ids, again.
 */
export function discardSessionsUnder(prefix: string, also: readonly string[] = []): void {
  const state = appStore.getState();
  const doomed = new Set([...also, ...pendingSaveIds(prefix)]);
  if (discardRunIf((run) => run.bucket.startsWith(prefix))) doomed.add(state.run!.sessionId);
  const displayedBucket = state.session.mode === state.mode ? currentBucket(state) : null;
  if (displayedBucket?.startsWith(prefix)) doomed.add(state.session.id);
  forgetSessions(doomed);
}

/** Answers what the displayed running session waits for; nothing while the run works elsewhere. */
function answerPending<T>(member: "pendingApproval" | "pendingQuestion", answer: T): void {
  const state = appStore.getState();
  const pending = state.run?.[member] as { resolve: (answer: T) => void } | null | undefined;
  if (!runIsDisplayed(state) || !pending) return;
  appStore.setState({ run: { ...state.run!, [member]: null } });
  pending.resolve(answer);
}

export function answerApproval(decision: ApprovalDecision): void {
  answerPending("pendingApproval", decision);
}

export function answerQuestion(answer: string): void {
  answerPending("pendingQuestion", answer);
}

/** Runs the prompt as a turn in a new run, then the prompts queued meanwhile, oldest first. */
export async function send(prompt: string, displayed: string): Promise<void> {
  const state = appStore.getState();
  if (!state.authed) return;
  if (state.mode === "code" && !state.project) {
    showToast("warn", t("composer.needProject"));
    return;
  }
  const signal = startRun();
  if (!signal) {
    showBusyHint();
    return;
  }
  try {
    await runTurn(prompt, displayed, signal);
    for (;;) {
      const run = appStore.getState().run;
      if (signal.aborted || !run || run.queue.length === 0) break;
      const [next, ...rest] = run.queue as [string, ...string[]];
      appStore.setState({ run: { ...run, queue: rest } });
      await runTurn(next, next, signal);
    }
  } finally {
    await endRun();
  }
}
