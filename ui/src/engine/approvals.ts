// What the tool executor asks the user and how it waits: the approval and
// question requests, the user's decisions, the turn runner's hooks, and the
// wait that a stop of the run ends at once.

import { AbortedError } from "./errors";
import type { AllowEntry } from "./policy";
import type { PermMode, TodoItem } from "./store";
import type { EditPreview, Snapshot } from "./toolAnswers";
import type { WrittenIds } from "./turn";

export type ApprovalRequest =
  | { callId: string; tool: "write_file" | "edit_file"; path: string; preview: EditPreview }
  | {
      callId: string;
      tool: "run_command";
      command: string;
      description?: string;
      /** Absent when no rule may be made of the command. */
      suggestedPrefix?: string;
      /** True when the policy asked because of shell operators. */
      operators: boolean;
    }
  | {
      callId: string;
      tool: "mcp";
      mcp: { server: string; scope: "user" | "project"; tool: string; args: string };
    };

/** The user's answer to an approval card. */
export type ApprovalKind = "once" | "always" | "deny";

export interface ApprovalDecision {
  kind: ApprovalKind;
  /** With "always" for a command: the prefix to allow. */
  prefix?: string;
  /** With "deny": the user's reason, if any. */
  reason?: string;
}

export interface QuestionRequest {
  callId: string;
  question: string;
  options: string[];
  allowOther: boolean;
}

export type CallStatus = "awaiting" | "running" | "stopped";
export type CallApproval = "auto" | "once" | "always" | "denied";

/** Given by the turn runner for one turn. */
export interface ExecutorHooks {
  /** The run's current mode ("plan" when there is no run). */
  getMode: () => PermMode;
  /** The project's current allow rules. */
  getAllowlist: () => readonly AllowEntry[];
  requestApproval: (request: ApprovalRequest) => Promise<ApprovalDecision>;
  askUser: (request: QuestionRequest) => Promise<string>;
  /** Adds the rule to the project (and tells the user). */
  addAllow: (entry: AllowEntry) => unknown;
  /** Tells the user that an MCP tool is now always allowed. */
  onMcpAlways: (server: string, tool: string) => void;
  onTodos: (todos: TodoItem[]) => void;
  /** A write or an edit landed at `path` (where it resolved, named as `shownPath`), answering the ids of what it wrote. */
  onFileChanged: (path: string, previous: Snapshot | null, newContent: string, written: WrittenIds, shownPath: string) => void;
  onPreview: (callId: string, preview: EditPreview) => void;
  onCommandOutput: (callId: string, text: string) => void;
  onStatus: (callId: string, status: CallStatus, approval?: CallApproval) => void;
}

const denialStart = "Error: the user denied this action.";
const denialReason = " Reason given by the user: ";
const denialAdvice = " Do not retry the same action; adapt your approach or ask the user.";

/** The result text of a denied call. */
export function denialText(reason?: string): string {
  const given = typeof reason === "string" ? reason.trim() : "";
  const because = given.length > 0 ? `${denialReason}${given}` : "";
  return `${denialStart}${because}${denialAdvice}`;
}

/** The user's denial that `denialText` wrote into a result: its reason ("" for none); null for any other text. */
export function readDenial(result: string | undefined): { reason: string } | null {
  if (result === undefined || !result.startsWith(denialStart) || !result.endsWith(denialAdvice)) return null;
  const middle = result.slice(denialStart.length, result.length - denialAdvice.length);
  if (middle.length === 0) return { reason: "" };
  return middle.startsWith(denialReason) ? { reason: middle.slice(denialReason.length) } : null;
}

/** The user's decision as the executor acts on it: anything but "once" or "always" denies. */
export function readDecision(value: unknown): ApprovalDecision {
  const decision = (typeof value === "object" && value !== null ? value : {}) as Partial<ApprovalDecision>;
  const kind = decision.kind === "once" || decision.kind === "always" ? decision.kind : "deny";
  const read: ApprovalDecision = { kind };
  if (typeof decision.prefix === "string") read.prefix = decision.prefix;
  if (typeof decision.reason === "string") read.reason = decision.reason;
  return read;
}

/** Waits for `promise` unless the run is stopped first (or already): then an `AbortedError`. */
export function waitWithStop<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new AbortedError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = (): void => reject(new AbortedError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}

/**
 * Asks the user to approve a call and reads the decision. A stop ends the
 * wait: the call, which the user never answered, is marked stopped, and the
 * stop goes on as an `AbortedError`.
 */
export async function askApproval(hooks: ExecutorHooks, request: ApprovalRequest, signal: AbortSignal): Promise<ApprovalDecision> {
  hooks.onStatus(request.callId, "awaiting");
  try {
    return readDecision(await waitWithStop(hooks.requestApproval(request), signal));
  } catch (failure) {
    if (failure instanceof AbortedError) hooks.onStatus(request.callId, "stopped");
    throw failure;
  }
}

/** Runs `work` while `onStop` is called if the run is stopped meanwhile. */
export async function whileRunning<T>(signal: AbortSignal, onStop: () => void, work: () => Promise<T>): Promise<T> {
  signal.addEventListener("abort", onStop, { once: true });
  try {
    return await work();
  } finally {
    signal.removeEventListener("abort", onStop);
  }
}
