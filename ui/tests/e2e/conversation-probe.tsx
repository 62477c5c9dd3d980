// Loaded into the real page by the conversation browser tests. There is no
// sign-in screen, composer or turn runner yet: this probe draws the page's
// root from its own copy of the sources (so its store is the one the tests
// drive), signs in, reads the stored settings and allow rules, opens
// projects and sessions, and runs chat and code turns through the engine's
// loop, executor and turn records, as the turn runner will.

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { ApiError } from "../../src/engine/errors";
import { createToolExecutor } from "../../src/engine/executor";
import { randomId } from "../../src/engine/ids";
import { runAgentLoop, singleReplyExchange, type LoopOutcome } from "../../src/engine/loop";
import { projectRules, readAllowDocument } from "../../src/engine/policy";
import { recordFileChange } from "../../src/engine/rewind";
import { setRunHooks } from "../../src/engine/runHooks";
import { saveSession } from "../../src/engine/saving";
import { stream } from "../../src/engine/service";
import { newSessionDocument, type SessionDocument } from "../../src/engine/sessionDocument";
import { openSession, updateSession } from "../../src/engine/sessions";
import { readSettings } from "../../src/engine/settingsDocument";
import { appStore, type AppState, type Mode, type ProjectInfo } from "../../src/engine/store";
import { applyLanguage, applyTheme } from "../../src/engine/theme";
import { builtinToolDefinitions } from "../../src/engine/tools";
import { appendToolOutput, applyLiveEvent, finishTurn, setToolPreview, setToolStatus, startTurn } from "../../src/engine/turnRecords";
import { ProjectApi, ServiceApi, StoreApi, toolApi } from "../../src/engine/wrappers";
import { AppRoot } from "../../src/screens/AppRoot";

let allowDocument = readAllowDocument(null);

/** A run in the displayed session, as run control starts one; answers the session's id. */
function beginRun(): { sessionId: string; controller: AbortController } {
  const state = appStore.getState();
  const session = state.session.id === "draft" ? newSessionDocument(state.mode, randomId()) : state.session;
  const controller = new AbortController();
  appStore.setState({
    session,
    run: {
      sessionId: session.id,
      session,
      mode: state.mode,
      bucket: "",
      project: state.project,
      instructions: state.instructions,
      permMode: state.permMode,
      compacting: false,
      pendingApproval: null,
      pendingQuestion: null,
      queue: [],
      mcpTools: [],
    },
  });
  return { sessionId: session.id, controller };
}

async function endRun(sessionId: string, turnId: string, outcome: LoopOutcome, error: ApiError | undefined): Promise<void> {
  finishTurn(sessionId, turnId, outcome, error ?? (outcome === "error" ? new ApiError("generic", 0) : undefined));
  appStore.setState({ run: null });
  await saveSession(sessionId);
}

/** One code turn in the open project, with the stored permission mode and allow rules. */
async function runCode(prompt: string, shown = prompt): Promise<void> {
  const project = appStore.getState().project!;
  const { sessionId, controller } = beginRun();
  const turnId = startTurn(sessionId, shown);
  const executeTool = createToolExecutor({
    tools: toolApi(project.key),
    hooks: {
      getMode: () => appStore.getState().permMode,
      getAllowlist: () => projectRules(allowDocument, project.key),
      requestApproval: async () => ({ kind: "deny", reason: "no approvals in this test" }),
      askUser: async () => "",
      addAllow: () => undefined,
      onMcpAlways: () => undefined,
      onTodos: (todos) => updateSession(sessionId, (doc) => ({ ...doc, todos })),
      onFileChanged: (path, previous, after) => recordFileChange(sessionId, turnId, path, previous, after),
      onPreview: (callId, preview) =>
        setToolPreview(sessionId, turnId, callId, { path: preview.path, old: preview.oldContent, new: preview.newContent }),
      onCommandOutput: (callId, text) => appendToolOutput(sessionId, turnId, callId, text),
      onStatus: (callId, status, approval) => setToolStatus(sessionId, turnId, callId, status, approval),
    },
  });
  const result = await runAgentLoop({
    history: [...appStore.getState().session.api, { role: "user", content: prompt }],
    tools: builtinToolDefinitions(),
    context: "",
    mcpTools: new Set(),
    signal: controller.signal,
    stream: (body, signal) => stream("/api/agent", body, signal),
    executeTool,
    onEvent: (event) => applyLiveEvent(sessionId, turnId, event),
  });
  updateSession(sessionId, (doc) => ({ ...doc, api: result.history }));
  await endRun(sessionId, turnId, result.outcome, result.error);
}

/** One chat turn: a single streamed reply. */
async function runChat(prompt: string): Promise<void> {
  const { sessionId, controller } = beginRun();
  const turnId = startTurn(sessionId, prompt);
  const body = JSON.stringify({ messages: [{ role: "user", content: prompt }] });
  const reply = await singleReplyExchange(body, controller.signal, (text, signal) => stream("/api/chat", text, signal), (event) =>
    applyLiveEvent(sessionId, turnId, event),
  );
  await endRun(sessionId, turnId, reply.outcome, reply.error);
}

/** Sends a prompt as a new turn that shows `shown`. */
function send(prompt: string, shown = prompt): Promise<void> {
  return appStore.getState().mode === "chat" ? runChat(prompt) : runCode(prompt, shown);
}

async function openProject(path: string): Promise<ProjectInfo> {
  const project = (await ProjectApi.open(path)) as unknown as ProjectInfo;
  let instructions: string | null = null;
  try {
    const text = await ProjectApi.instructions();
    instructions = typeof text === "string" ? text : null;
  } catch {
    instructions = null;
  }
  appStore.setState({ project, instructions, mode: "code", session: newSessionDocument("code", randomId()) });
  return project;
}

// A reply streamed piece by piece from the test, for the scroll checks.
let streaming: { sessionId: string; turnId: string } | null = null;

const probe = {
  /** Draws the page's root from this probe's sources in place of the page's own. */
  mount(): void {
    document.getElementById("root")?.remove();
    const root = document.createElement("div");
    root.id = "root";
    document.body.prepend(root);
    createRoot(root).render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
  },

  /** Signs in, takes the stored settings and allow rules, and shows an empty session of the mode. */
  async signIn(mode: Mode): Promise<void> {
    await ServiceApi.login("e2e@example.com", "secret");
    const settings = readSettings(await StoreApi.settingsRead());
    allowDocument = readAllowDocument(await StoreApi.allowlistRead());
    applyTheme(settings.theme);
    applyLanguage(settings.lang);
    setRunHooks({ send, openProject: async (path) => void (await openProject(path)) });
    appStore.setState({
      authed: true,
      user: { id: "e2e-user", email: "e2e@example.com" },
      settings,
      permMode: settings.defaultMode,
      mode,
      session: newSessionDocument(mode, randomId()),
    });
  },

  openProject,
  /** A new empty session of the mode (a project stays open). */
  newSession(mode: Mode): void {
    appStore.setState({ mode, session: newSessionDocument(mode, randomId()) });
  },
  openSession,
  send,

  set(patch: Partial<Pick<AppState, "project" | "instructions" | "mode" | "screen">>): void {
    appStore.setState(patch);
  },
  settings(patch: Partial<AppState["settings"]>): void {
    const settings = { ...appStore.getState().settings, ...patch };
    appStore.setState({ settings });
    if (patch.theme) applyTheme(patch.theme);
    if (patch.lang) applyLanguage(patch.lang);
  },

  /** Starts a running chat turn whose reply the test streams with `append`. */
  startStream(prompt: string): void {
    const { sessionId } = beginRun();
    streaming = { sessionId, turnId: startTurn(sessionId, prompt) };
  },
  append(text: string): void {
    if (streaming) applyLiveEvent(streaming.sessionId, streaming.turnId, { type: "delta", text });
  },
  async endStream(): Promise<void> {
    if (!streaming) return;
    const { sessionId, turnId } = streaming;
    streaming = null;
    await endRun(sessionId, turnId, "done", undefined);
  },

  dialog: () => appStore.getState().dialog,
  session: (): SessionDocument => JSON.parse(JSON.stringify(appStore.getState().session)) as SessionDocument,
};

declare global {
  interface Window {
    vexloConversation?: typeof probe;
  }
}

window.vexloConversation = probe;
