// One turn of the active run: a chat reply, or an agent loop with the tool
// executor and its hooks. The run's session gets the turn, its live events,
// its credits and its history; every failure ends as a notice on the turn.

import type { ApprovalDecision, ExecutorHooks } from "../approvals";
import { personaForRequest } from "../persistence/localDocument";
import { compact } from "./compaction";
import { contextText, needsCompaction, runContextInputs, toolList } from "./context";
import { ApiError } from "../errors";
import { createToolExecutor } from "./executor";
import { randomId } from "../ids";
import type { JsonObject, JsonValue } from "../json";
import { trimChatHistory } from "../limits";
import { creditsOf, runAgentLoop, singleReplyExchange } from "./loop";
import { mcpToolsForRun } from "../mcpActions";
import { mcpBridge } from "../mcpCalls";
import { addRule, rulesOf } from "../permissions";
import { markFileListStale } from "../projects";
import { recordFileChange } from "./rewind";
import { saveSession, scheduleSave } from "../persistence/saving";
import { updateSession, updateTurn } from "../persistence/sessions";
import { notifyShell } from "../shellEvents";
import { appStore } from "../store";
import { showToast } from "../toasts";
import type { NoticeBlock } from "../turn";
import { appendToolOutput, applyLiveEvent, finishTurn, setToolPreview, setToolStatus, startTurn } from "./turnRecords";
import { ServiceApi, toolApi } from "../wrappers";
import { t } from "../../i18n";

/** The text the model gets: the prompt, then each pending note in square brackets. */
export function textWithNotes(prompt: string, notes: readonly string[]): string {
  return notes.length === 0 ? prompt : `${prompt}\n\n${notes.map((note) => `[${note}]`).join("\n")}`;
}

function runsIn(sessionId: string): boolean {
  return appStore.getState().run?.sessionId === sessionId;
}

/** Runs one turn in the active run's session; never throws. */
export async function runTurn(prompt: string, displayed: string, signal: AbortSignal): Promise<void> {
  const run = appStore.getState().run;
  if (!run) return;
  const sessionId = run.sessionId;
  const text = textWithNotes(prompt, run.session.pendingNotes);
  if (needsCompaction(run.session.api, text.length)) {
    await compact(signal, false);
    if (signal.aborted || !runsIn(sessionId)) return;
  }

  const turnId = startTurn(sessionId, displayed.length > 0 ? displayed : prompt);
  updateSession(sessionId, (doc) => ({ ...doc, pendingNotes: [] }));
  await saveSession(sessionId);
  try {
    if (appStore.getState().run?.mode === "chat") await chatTurn(sessionId, turnId, text, signal);
    else await codeTurn(sessionId, turnId, text, signal);
  } catch (error) {
    finishTurn(sessionId, turnId, "error", error instanceof ApiError ? error : new ApiError("generic", 0));
  } finally {
    const current = appStore.getState().run;
    if (current?.sessionId === sessionId && (current.pendingApproval || current.pendingQuestion)) {
      appStore.setState({ run: { ...current, pendingApproval: null, pendingQuestion: null } });
    }
    await saveSession(sessionId);
  }
}

function addCredits(sessionId: string, turnId: string, credits: number): void {
  if (credits !== 0) updateTurn(sessionId, turnId, (turn) => ({ ...turn, credits: turn.credits + credits }));
}

async function chatTurn(sessionId: string, turnId: string, text: string, signal: AbortSignal): Promise<void> {
  const state = appStore.getState();
  const session = state.run!.session;
  const body: JsonObject = {
    messages: [...trimChatHistory(session.api), { role: "user", content: text }] as unknown as JsonValue,
  };
  const persona = personaForRequest(session.persona, state.local.personas);
  if (persona) body["persona"] = persona as unknown as JsonValue;
  const custom = state.local.customInstructions;
  if (custom !== null && custom.trim().length > 0) body["customInstructions"] = custom;

  const reply = await singleReplyExchange(
    JSON.stringify(body),
    signal,
    (request, stop) => ServiceApi.stream("/api/chat", request, stop),
    (event) => applyLiveEvent(sessionId, turnId, event),
  );
  if (reply.usage) addCredits(sessionId, turnId, creditsOf(reply.usage));
  if (reply.text.trim().length > 0) {
    updateSession(sessionId, (doc) => ({
      ...doc,
      api: [...doc.api, { role: "user", content: text }, { role: "assistant", content: reply.text }],
    }));
  }
  finishTurn(sessionId, turnId, reply.outcome, reply.error);
}

function notice(code: string, text: string): NoticeBlock {
  return { type: "notice", id: randomId("n"), level: "warn", code, text };
}

async function codeTurn(sessionId: string, turnId: string, text: string, signal: AbortSignal): Promise<void> {
  const started = appStore.getState().run!;
  const project = started.project!;
  const tools = await mcpToolsForRun(project.key, started.permMode);
  const run = appStore.getState().run;
  if (signal.aborted || !run || run.sessionId !== sessionId) {
    finishTurn(sessionId, turnId, "aborted");
    return;
  }
  appStore.setState({ run: { ...run, mcpTools: tools.bindings } });
  const notices: NoticeBlock[] = [];
  if (tools.omitted > 0) {
    notices.push(notice("mcp_cap", t("mcp.overCap", { total: tools.total, room: tools.bindings.length })));
  }
  if (tools.changed > 0) notices.push(notice("mcp_changed", t("mcp.changedNotice", { n: tools.changed })));
  if (notices.length > 0) updateTurn(sessionId, turnId, (turn) => ({ ...turn, blocks: [...turn.blocks, ...notices] }));

  const bindings = new Map(tools.bindings.map((binding) => [binding.exposed, binding]));
  const executeTool = createToolExecutor({
    tools: toolApi(project.key),
    mcp: { bindings, bridge: mcpBridge(project.key) },
    hooks: executorHooks(sessionId, turnId, project.key),
  });
  const state = appStore.getState();
  const current = state.run!;
  const result = await runAgentLoop({
    history: [...current.session.api, { role: "user", content: text }],
    tools: toolList(current),
    context: contextText(runContextInputs(current, state)),
    mcpTools: new Set(bindings.keys()),
    signal,
    stream: (body, stop) => ServiceApi.stream("/api/agent", body, stop),
    executeTool,
    onEvent: (event) => applyLiveEvent(sessionId, turnId, event),
    onHistory: (history) => updateSession(sessionId, (doc) => ({ ...doc, api: history })),
  });
  addCredits(sessionId, turnId, result.credits);
  // A turn that got no reply leaves no dangling prompt.
  const history = result.history[result.history.length - 1]?.role === "user" ? result.history.slice(0, -1) : result.history;
  updateSession(sessionId, (doc) => ({ ...doc, api: history }));
  finishTurn(sessionId, turnId, result.outcome, result.error);
}

/** Stores a request of the run with its answer function; the run's stop answers it too. */
function waitForUser<T>(member: "pendingApproval" | "pendingQuestion", request: object, stopped: T): Promise<T> {
  return new Promise<T>((resolve) => {
    const run = appStore.getState().run;
    if (!run) {
      resolve(stopped);
      return;
    }
    appStore.setState({ run: { ...run, [member]: { ...request, resolve } } });
  });
}

/** The executor's hooks of one code turn. */
export function executorHooks(sessionId: string, turnId: string, project: string): ExecutorHooks {
  return {
    getMode: () => appStore.getState().run?.permMode ?? "plan",
    getAllowlist: () => rulesOf(project),
    requestApproval: (request) => {
      const answer = waitForUser<ApprovalDecision>("pendingApproval", request, { kind: "deny", reason: "stopped" });
      // A card may come well after its call (a slow preview, an MCP server starting) and wait
      // for a long time: the session is stored with the call waiting on it.
      scheduleSave(sessionId);
      notifyShell("approval");
      return answer;
    },
    askUser: (request) => waitForUser<string>("pendingQuestion", request, ""),
    addAllow: (entry) => addRule(project, entry),
    onMcpAlways: (server, tool) => showToast("success", t("mcp.alwaysAdded", { server, tool })),
    onTodos: (todos) => updateSession(sessionId, (doc) => ({ ...doc, todos })),
    onFileChanged: (path, previous, newContent, written, shownPath) => {
      recordFileChange(sessionId, turnId, path, previous, newContent, written, shownPath);
      markFileListStale();
    },
    onPreview: (callId, preview) =>
      setToolPreview(sessionId, turnId, callId, { path: preview.path, old: preview.oldContent, new: preview.newContent }),
    onCommandOutput: (callId, output) => appendToolOutput(sessionId, turnId, callId, output),
    onStatus: (callId, status, approval) => setToolStatus(sessionId, turnId, callId, status, approval),
  };
}
