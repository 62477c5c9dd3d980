// Turn records: a turn is added, filled from the live events of the agent
// loop or the single-reply exchange, and finished with its status and
// notices. Retry, regenerate and edit replace the last turn by a new one.

import { ApiError } from "../errors";
import { randomId } from "../ids";
import { isJsonObject, type JsonObject } from "../json";
import { defaultMaxIterations, type LoopEvent, type LoopOutcome } from "./loop";
import type { ModelMessage } from "../messages";
import { sessionExpired } from "../signedOut";
import { scheduleSave } from "../persistence/saving";
import { promptTitle, type SessionDocument } from "../persistence/sessionDocument";
import { updateBlock, updateSession, updateTurn } from "../persistence/sessions";
import { appStore } from "../store";
import { turnText, type NoticeBlock, type ToolBlock, type Turn, type TurnBlock } from "../turn";
import { translator } from "../../i18n";

/** Steps one agent turn may take. */
export const maxTurnSteps = defaultMaxIterations;
/** Live command output a tool block keeps. */
export const maxToolOutputChars = 200_000;

/** The last turn of a session, to be replaced by the next turn that starts there. */
let replacing: { sessionId: string; turnId: string } | null = null;

/** Trims a chat history for a removed turn: its user message and answer, when they are the history's end. */
function trimHistoryFor(doc: SessionDocument, turn: Turn): ModelMessage[] {
  const api = doc.api;
  if (doc.mode !== "chat" || api.length < 2) return api;
  const user = api[api.length - 2]!;
  const answer = api[api.length - 1]!;
  if (user.role === "user" && user.content.startsWith(turn.prompt) && answer.role === "assistant" && answer.content === turnText(turn)) {
    return api.slice(0, -2);
  }
  return api;
}

/**
 * Adds a running turn to the session and answers its id. A normal turn names
 * an untitled session, and takes the place of the turn that a retry,
 * regenerate or edit removes, with that turn's file changes (unless rewound),
 * so its snapshots stay restorable.
 */
export function startTurn(sessionId: string, prompt: string, kind: Turn["kind"] = "normal", now = Date.now()): string {
  const turn: Turn = { id: randomId("u"), prompt, startedAt: now, status: "running", blocks: [], credits: 0, changes: [], kind };
  const replaced = kind === "normal" && replacing?.sessionId === sessionId ? replacing.turnId : null;
  if (replaced !== null) replacing = null;
  updateSession(sessionId, (doc) => {
    let turns = doc.turns;
    let api = doc.api;
    const old = replaced === null ? undefined : turns.find((entry) => entry.id === replaced);
    if (old) {
      turns = turns.filter((entry) => entry !== old);
      api = trimHistoryFor(doc, old);
      if (!old.rewound) turn.changes = old.changes;
    }
    const title = kind === "normal" && doc.title.length === 0 ? promptTitle(prompt) : doc.title;
    return { ...doc, title, turns: [...turns, turn], api, updatedAt: now };
  });
  return turn.id;
}

/** Closes the last block when it is an open reasoning block. */
export function closeReasoning(blocks: TurnBlock[], now = Date.now()): TurnBlock[] {
  const last = blocks[blocks.length - 1];
  if (last?.type !== "reasoning" || last.ms !== null) return blocks;
  return [...blocks.slice(0, -1), { ...last, ms: now - last.startedAt }];
}

function appendText(blocks: TurnBlock[], type: "reasoning" | "text", text: string, now: number): TurnBlock[] {
  const last = blocks[blocks.length - 1];
  if (type === "reasoning" && last?.type === "reasoning" && last.ms === null) {
    return [...blocks.slice(0, -1), { ...last, text: last.text + text }];
  }
  if (type === "text" && last?.type === "text") return [...blocks.slice(0, -1), { ...last, text: last.text + text }];
  return type === "reasoning"
    ? [...blocks, { type: "reasoning", id: randomId("r"), text, startedAt: now, ms: null }]
    : [...blocks, { type: "text", id: randomId("x"), text }];
}

function toolBlockFor(event: Extract<LoopEvent, { type: "tool_call" }>, now: number): ToolBlock {
  const block: ToolBlock = {
    type: "tool",
    id: event.call.id,
    name: event.call.name,
    argsRaw: event.call.arguments,
    args: event.args,
    status: "pending",
    startedAt: now,
  };
  const binding = appStore.getState().run?.mcpTools.find((entry) => entry.exposed === event.call.name);
  if (binding) block.mcp = { server: binding.serverName, tool: binding.tool, scope: binding.scope };
  if (event.argError !== null) Object.assign(block, { status: "error", result: event.argError, isError: true, endedAt: now });
  return block;
}

function mergeUsage(usage: JsonObject): void {
  const figures = usage["usage"];
  if (!isJsonObject(figures)) return;
  const current = appStore.getState().usage;
  appStore.setState({ usage: { ...(isJsonObject(current) ? current : {}), ...figures } });
}

/** Applies one live event to the turn's blocks. */
export function applyLiveEvent(sessionId: string, turnId: string, event: LoopEvent, now = Date.now()): void {
  switch (event.type) {
    case "reasoning":
      updateTurn(sessionId, turnId, (turn) => ({ ...turn, blocks: appendText(turn.blocks, "reasoning", event.text, now) }), now);
      // What was read so far is stored as it streams (a save at most every 1,200 ms), so a crash or a quit keeps it.
      scheduleSave(sessionId);
      break;
    case "delta":
      updateTurn(
        sessionId,
        turnId,
        (turn) => ({ ...turn, blocks: appendText(closeReasoning(turn.blocks, now), "text", event.text, now) }),
        now,
      );
      scheduleSave(sessionId);
      break;
    case "tool_call":
      updateTurn(
        sessionId,
        turnId,
        (turn) =>
          turn.blocks.some((block) => block.type === "tool" && block.id === event.call.id)
            ? turn
            : { ...turn, blocks: [...closeReasoning(turn.blocks, now), toolBlockFor(event, now)] },
        now,
      );
      // The reply's text and its call are stored while the call waits or runs, however long.
      scheduleSave(sessionId);
      break;
    case "tool_result":
      updateBlock(sessionId, turnId, event.callId, (block) => {
        if (block.type !== "tool") return block;
        const status = block.status === "denied" || block.status === "stopped" ? block.status : event.result.isError ? "error" : "done";
        return { ...block, status, result: event.result.content, isError: event.result.isError, endedAt: now };
      });
      scheduleSave(sessionId);
      break;
    case "usage":
      mergeUsage(event.usage);
      break;
    case "iteration":
    case "finish":
      updateTurn(sessionId, turnId, (turn) => {
        const blocks = closeReasoning(turn.blocks, now);
        return blocks === turn.blocks ? turn : { ...turn, blocks };
      }, now);
      break;
  }
}

// Changes made by the executor's hooks.

function updateTool(sessionId: string, turnId: string, callId: string, change: (block: ToolBlock) => ToolBlock): void {
  updateBlock(sessionId, turnId, callId, (block) => (block.type === "tool" ? change(block) : block));
}

export function setToolPreview(sessionId: string, turnId: string, callId: string, preview: ToolBlock["preview"]): void {
  updateTool(sessionId, turnId, callId, (block) => ({ ...block, preview }));
}

/** Appends live command output, keeping the last 200,000 characters. */
export function appendToolOutput(sessionId: string, turnId: string, callId: string, text: string): void {
  updateTool(sessionId, turnId, callId, (block) => {
    const output = (block.output ?? "") + text;
    let start = Math.max(0, output.length - maxToolOutputChars);
    // Never begin with the second half of a surrogate pair.
    if (start > 0 && /[\uDC00-\uDFFF]/.test(output.charAt(start))) start += 1;
    return { ...block, output: output.slice(start) };
  });
}

/**
 * Sets a tool block's status; a denied approval makes it "denied". The first
 * change to "running" records when the tool itself began to run.
 */
export function setToolStatus(
  sessionId: string,
  turnId: string,
  callId: string,
  status: ToolBlock["status"],
  approval?: ToolBlock["approval"],
  now = Date.now(),
): void {
  updateTool(sessionId, turnId, callId, (block) => {
    const next: ToolBlock = { ...block, status: approval === "denied" ? "denied" : status };
    if (approval !== undefined) next.approval = approval;
    if (next.status === "running" && next.runStartedAt === undefined) next.runStartedAt = now;
    return next;
  });
}

// Finishing a turn.

function formatResetTime(text: string, lang: "en" | "tr"): string {
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return new Intl.DateTimeFormat(lang, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }).format(time);
}

/** The notice of a failed turn, its text in the interface language. */
export function errorNotice(error: ApiError): NoticeBlock {
  const state = appStore.getState();
  const lang = state.settings.lang;
  const text = (key: string, values?: Record<string, string>): string => translator(lang)(key, values);
  let message: string;
  switch (error.kind) {
    case "limit_reached": {
      const own = error.extra["resetsAt"];
      const usage = state.usage;
      const fromUsage = isJsonObject(usage) ? usage["resetsAt"] : undefined;
      const resetsAt = typeof own === "string" ? own : typeof fromUsage === "string" ? fromUsage : null;
      message = text("errors.limit_reached", { date: resetsAt === null ? "—" : formatResetTime(resetsAt, lang) });
      break;
    }
    case "generation_in_progress":
      message = text("run.busyHint");
      break;
    case "generic":
      message = text("errors.generic", { code: error.code });
      break;
    default:
      message = text(`errors.${error.kind}`);
  }
  return { type: "notice", id: randomId("n"), level: "error", code: error.kind, text: message };
}

function notice(level: NoticeBlock["level"], key: string, values?: Record<string, string | number>): NoticeBlock {
  return { type: "notice", id: randomId("n"), level, text: translator(appStore.getState().settings.lang)(key, values) };
}

/** Ends the turn with the outcome's status and notice; open tool calls end stopped when the run was stopped, else as errors. */
export function finishTurn(sessionId: string, turnId: string, outcome: LoopOutcome, error?: ApiError, now = Date.now()): void {
  let status: Turn["status"] = "done";
  const notices: NoticeBlock[] = [];
  if (outcome === "aborted") {
    status = "aborted";
    notices.push(notice("info", "turn.stopped"));
  } else if (outcome === "length") {
    status = "length";
    notices.push(notice("warn", "turn.length"));
  } else if (outcome === "max_iterations") {
    status = "max_iterations";
    notices.push(notice("warn", "turn.maxIterations", { n: maxTurnSteps }));
  } else if (outcome === "error" && error) {
    status = "error";
    notices.push(errorNotice(error));
  }
  updateTurn(
    sessionId,
    turnId,
    (turn) => {
      // A call still open ends with the turn: stopped when the run was, else failed.
      const ended = status === "aborted" ? ("stopped" as const) : ("error" as const);
      const blocks = closeReasoning(turn.blocks, now).map((block) =>
        block.type === "tool" && (block.status === "pending" || block.status === "running" || block.status === "awaiting")
          ? { ...block, status: ended, endedAt: now }
          : block,
      );
      return { ...turn, status, endedAt: now, blocks: [...blocks, ...notices] };
    },
    now,
  );
  if (status === "error" && error?.kind === "unauthorized") sessionExpired();
}

/**
 * The session's next normal turn takes the place of this one (a retry). What
 * it answers ends that, unless the new turn has taken the place already or
 * another turn is to be replaced since.
 */
export function replaceNextTurn(sessionId: string, turnId: string): () => void {
  replacing = { sessionId, turnId };
  return () => {
    if (replacing?.turnId === turnId) replacing = null;
  };
}
