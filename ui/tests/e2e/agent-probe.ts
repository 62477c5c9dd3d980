// Loaded into the real page by the agent end-to-end test: runs the engine's
// agent loop with its tool executor over the page's own command bridge, in
// "ask" mode, holding each approval until the test answers it.

import type { ApprovalDecision, ApprovalRequest, ExecutorHooks } from "../../src/engine/approvals";
import { createToolExecutor } from "../../src/engine/run/executor";
import { runAgentLoop, type LoopEvent, type LoopResult } from "../../src/engine/run/loop";
import { stream } from "../../src/engine/service";
import { builtinToolDefinitions } from "../../src/engine/tools";
import { ProjectApi, ServiceApi, toolApi } from "../../src/engine/wrappers";

interface Pending {
  request: ApprovalRequest;
  answer: (decision: ApprovalDecision) => void;
}

let pending: Pending | null = null;
let running: Promise<LoopResult> | null = null;
const events: LoopEvent[] = [];
const statuses: unknown[][] = [];

function hooks(): ExecutorHooks {
  return {
    getMode: () => "ask",
    getAllowlist: () => [],
    requestApproval: (request) =>
      new Promise<ApprovalDecision>((resolve) => {
        pending = {
          request,
          answer: (decision) => {
            pending = null;
            resolve(decision);
          },
        };
      }),
    askUser: async () => "",
    addAllow: () => undefined,
    onMcpAlways: () => undefined,
    onTodos: () => undefined,
    onFileChanged: () => undefined,
    onPreview: () => undefined,
    onCommandOutput: () => undefined,
    onStatus: (callId, status, approval) => statuses.push([callId, status, approval ?? null]),
  };
}

const probe = {
  login: (email: string, password: string) => ServiceApi.login(email, password),
  openProject: (path: string) => ProjectApi.open(path),

  /** Starts one turn of the loop for `prompt` in the project `key`. */
  start(key: string, prompt: string): void {
    events.length = 0;
    statuses.length = 0;
    running = runAgentLoop({
      history: [{ role: "user", content: prompt }],
      tools: builtinToolDefinitions(),
      context: "",
      mcpTools: new Set(),
      signal: new AbortController().signal,
      stream: (body, signal) => stream("/api/agent", body, signal),
      executeTool: createToolExecutor({ tools: toolApi(key), hooks: hooks() }),
      onEvent: (event) => events.push(event),
    });
  },

  /** The approval the loop waits for, or null. */
  pending: (): ApprovalRequest | null => pending?.request ?? null,

  answer(decision: ApprovalDecision): void {
    pending?.answer(decision);
  },

  /** The end of the turn, as plain data. */
  async result() {
    const result = await running;
    if (!result) return null;
    const { history, outcome, iterations, error } = result;
    return { history, outcome, iterations, errorCode: error?.code ?? null, events, statuses };
  },
};

declare global {
  interface Window {
    vexloAgentProbe?: typeof probe;
  }
}

window.vexloAgentProbe = probe;
