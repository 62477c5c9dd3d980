// Loaded into the real page by the sessions end-to-end test. There are no
// screens yet: this probe stands in for the turn runner. It signs in, opens
// the project, runs one agent turn whose file changes are recorded on the
// turn through the executor's hooks, and calls the engine's sessions client
// (rewind, saving, opening).

import { currentBucket } from "../../src/engine/persistence/buckets";
import { ApiError } from "../../src/engine/errors";
import { randomId } from "../../src/engine/ids";
import { createToolExecutor } from "../../src/engine/run/executor";
import { runAgentLoop } from "../../src/engine/run/loop";
import { rewind, recordFileChange } from "../../src/engine/run/rewind";
import { saveSession, scheduleSave } from "../../src/engine/persistence/saving";
import { stream } from "../../src/engine/service";
import { newSessionDocument, type SessionDocument } from "../../src/engine/persistence/sessionDocument";
import { newSession, openSession, updateSession } from "../../src/engine/persistence/sessions";
import { appStore, type ProjectInfo } from "../../src/engine/store";
import {
  appendToolOutput,
  applyLiveEvent,
  finishTurn,
  setToolPreview,
  setToolStatus,
  startTurn,
} from "../../src/engine/run/turnRecords";
import { builtinToolDefinitions } from "../../src/engine/tools";
import { ProjectApi, ServiceApi, toolApi } from "../../src/engine/wrappers";
import { translator } from "../../src/i18n";

/** The signed-in user with the project open, in code mode; answers the sessions' bucket. */
async function openProject(projectPath: string): Promise<string | null> {
  const project = (await ProjectApi.open(projectPath)) as unknown as ProjectInfo;
  appStore.setState({ authed: true, user: { id: "e2e-user", email: "e2e@example.com" }, mode: "code", project });
  return currentBucket(appStore.getState());
}

/** Runs one code turn for the prompt, as the turn runner does, with writes and edits only. */
async function runTurn(prompt: string): Promise<string> {
  const state = appStore.getState();
  const session = state.session.id === "draft" ? newSessionDocument("code", randomId()) : state.session;
  const project = state.project!;
  const controller = new AbortController();
  appStore.setState({
    session,
    run: {
      sessionId: session.id,
      session,
      mode: "code",
      bucket: currentBucket(state) ?? "",
      project,
      instructions: null,
      permMode: "acceptEdits",
      compacting: false,
      pendingApproval: null,
      pendingQuestion: null,
      queue: [],
      mcpTools: [],
    },
  });
  const turnId = startTurn(session.id, prompt);
  await saveSession(session.id);
  // The executor with the turn runner's hooks, in "acceptEdits": file changes run without asking.
  const executeTool = createToolExecutor({
    tools: toolApi(project.key),
    hooks: {
      getMode: () => "acceptEdits",
      getAllowlist: () => [],
      requestApproval: async () => ({ kind: "deny", reason: "not in this test" }),
      askUser: async () => "",
      addAllow: () => undefined,
      onMcpAlways: () => undefined,
      onTodos: (todos) => updateSession(session.id, (doc) => ({ ...doc, todos })),
      onFileChanged: (path, previous, newContent) => recordFileChange(session.id, turnId, path, previous, newContent),
      onPreview: (callId, preview) =>
        setToolPreview(session.id, turnId, callId, { path: preview.path, old: preview.oldContent ?? "", new: preview.newContent }),
      onCommandOutput: (callId, text) => appendToolOutput(session.id, turnId, callId, text),
      onStatus: (callId, status, approval) => setToolStatus(session.id, turnId, callId, status, approval),
    },
  });
  const result = await runAgentLoop({
    history: [...session.api, { role: "user", content: prompt }],
    tools: builtinToolDefinitions(),
    context: "",
    mcpTools: new Set(),
    signal: controller.signal,
    stream: (body, signal) => stream("/api/agent", body, signal),
    executeTool,
    onEvent: (event) => applyLiveEvent(session.id, turnId, event),
    onHistory: (history) => updateSession(session.id, (doc) => ({ ...doc, api: history })),
  });
  updateSession(session.id, (doc) => ({ ...doc, api: result.history }));
  finishTurn(session.id, turnId, result.outcome, result.error ?? (result.outcome === "error" ? new ApiError("generic", 0) : undefined));
  await saveSession(session.id);
  appStore.setState({ run: null });
  return session.id;
}

/** The displayed session as plain data. */
function displayed(): SessionDocument {
  return JSON.parse(JSON.stringify(appStore.getState().session)) as SessionDocument;
}

function toastTexts(): string[] {
  return appStore.getState().toasts.map((toast) => toast.text);
}

const probe = {
  /** Signs in and opens the project. */
  async setUp(projectPath: string): Promise<string | null> {
    await ServiceApi.login("e2e@example.com", "secret");
    return openProject(projectPath);
  },
  /** After a reload: the token is still there; the page's state starts over. */
  openProject,
  runTurn,
  displayed,
  toastTexts,
  /** The English text of a key, as the page shows it. */
  text: (key: string, values?: Record<string, string>) => translator("en")(key, values),

  async rewind(index: number): Promise<SessionDocument> {
    await rewind(index);
    return displayed();
  },

  /** Gives the displayed session a new title, schedules its save, and switches to a new session at once. */
  retitleAndSwitch(title: string): string {
    const id = appStore.getState().session.id;
    updateSession(id, (doc) => ({ ...doc, title }));
    scheduleSave(id);
    newSession();
    return id;
  },

  async open(id: string): Promise<SessionDocument> {
    await openSession(id);
    return displayed();
  },
};

declare global {
  interface Window {
    vexloSessionsProbe?: typeof probe;
  }
}

window.vexloSessionsProbe = probe;
