// Run control: one run at a time across every session. A run is started from
// the displayed session, runs its turns (the prompt, then the queued ones),
// and ends; a stop aborts its signal, which every request, loop, tool call and
// wait of the run observes, and answers the dialogs it waits on.

import { discardRunIf, runEnding, startRun } from "./activeRun";
import { compact } from "./compaction";
import { currentBucket } from "../persistence/buckets";
import { markFileListStale, refreshProject } from "../projects";
import { forgetSessions, pendingSaveIds, saveSession } from "../persistence/saving";
import { runIsDisplayed } from "../persistence/sessions";
import { showBusyHint } from "./runningSession";
import { notifyShell } from "../shellEvents";
import type { ApprovalDecision } from "../approvals";
import { appStore } from "../store";
import { showToast } from "../toasts";
import { runTurn } from "./turnRunner";
import { refreshUsage } from "../usage";
import { t } from "../../i18n";

// The run's handle is kept below run control; the screens reach it here.
export { startRun, stopAndWait, stopGraceMs, stopRun, type PendingApproval, type PendingQuestion } from "./activeRun";

/**
 * Ends the run: saves its session (unless discarded), drops the handle and
 * the record, and tells those waiting. A run that ended by itself asks for the
 * "finished" notification; a code run whose project is still open refreshes
 * it and its file list.
 */
export async function endRun(): Promise<void> {
  const ending = runEnding();
  if (!ending) return;
  const record = appStore.getState().run;
  const mine = record !== null && record.sessionId === ending.sessionId ? record : null;
  if (mine && !ending.discarded()) await saveSession(ending.sessionId);
  ending.drop();
  if (mine && appStore.getState().run?.sessionId === ending.sessionId) appStore.setState({ run: null });
  ending.finish();
  if (!ending.stopped() && !ending.discarded()) notifyShell("finished");
  void refreshUsage();
  const project = mine?.mode === "code" ? mine.project : null;
  if (project && appStore.getState().project?.key === project.key) {
    void refreshProject();
    markFileListStale();
  }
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

/** The "/compact" command: a run of its own that only compacts. */
export async function compactCommand(): Promise<void> {
  const state = appStore.getState();
  if (state.run) {
    showBusyHint();
    return;
  }
  if (state.session.api.length < 2) {
    showToast("info", t("toast.nothingToCompact"));
    return;
  }
  const signal = startRun();
  if (!signal) return;
  try {
    await compact(signal, true);
  } finally {
    await endRun();
  }
}
