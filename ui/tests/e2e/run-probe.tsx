// Loaded into the real page by the browser tests of the cards, the composer
// and the turn dialogs: the conversation probe (the page's root from its own
// sources, sign-in and sending) and what these tests read and set besides:
// the run's state, the dialog slot, the usage figures and an MCP request.

import type { ApprovalDecision } from "../../src/engine/approvals";
import { isJsonObject } from "../../src/engine/json";
import { endRun, startRun } from "../../src/engine/run/runControl";
import { appStore, type Dialog, type McpState } from "../../src/engine/store";
import { openDialog } from "../../src/engine/toasts";
import { refreshUsage } from "../../src/engine/usage";
import "./conversation-probe";

type McpCall = { server: string; scope: "user" | "project"; tool: string; args: string };

let decision: ApprovalDecision | null = null;
let answer: string | null = null;
let requests = 0;

const extras = {
  /** What the screens show of the run and the session. */
  state() {
    const s = appStore.getState();
    return {
      running: s.run !== null,
      runSession: s.run?.sessionId ?? null,
      queue: s.run?.queue ?? [],
      /** The call whose approval or answer the run waits for. */
      waitsFor: ((s.run?.pendingApproval ?? s.run?.pendingQuestion) as { callId: string } | null | undefined)?.callId ?? null,
      permMode: s.permMode,
      runPermMode: s.run?.permMode ?? null,
      mode: s.mode,
      dialog: s.dialog?.kind ?? null,
      toasts: s.toasts.map((toast) => [toast.level, toast.text]),
      session: s.session.id,
      title: s.session.title,
      turns: s.session.turns.map((turn) => ({
        prompt: turn.prompt,
        status: turn.status,
        rewound: turn.rewound === true,
        rewindFailed: turn.rewindFailed ?? [],
      })),
      pendingNotes: s.session.pendingNotes,
      files: s.files,
      localNoticeDismissed: s.settings.localNoticeDismissed,
    };
  },
  openDialog: (dialog: Dialog | null) => openDialog(dialog),
  clearToasts: () => appStore.setState({ toasts: [] }),
  refreshUsage,
  setUsage: (usage: unknown) => appStore.setState({ usage: isJsonObject(usage) ? usage : null }),
  setMcp: (mcp: McpState) => appStore.setState({ mcp }),

  /** A run of the shown session waiting for the approval of an MCP call; the decision is kept. */
  awaitMcp(call: McpCall): void {
    if (!startRun()) throw new Error("a run exists");
    extras.askMcp(call);
  },
  /** The run, still going, asks for the approval of another MCP call; the decision is kept. */
  askMcp(call: McpCall): void {
    decision = null;
    const run = appStore.getState().run!;
    const resolve = (answer: ApprovalDecision) => {
      decision = answer;
    };
    appStore.setState({ run: { ...run, pendingApproval: { callId: `m${++requests}`, tool: "mcp", mcp: call, resolve } } });
  },
  /** The run, still going, also asks a question; the answer is kept. */
  askQuestion(question: string, options: string[]): void {
    answer = null;
    const run = appStore.getState().run!;
    const resolve = (text: string) => {
      answer = text;
    };
    appStore.setState({ run: { ...run, pendingQuestion: { callId: `q${++requests}`, question, options, allowOther: false, resolve } } });
  },
  decision: () => decision,
  answer: () => answer,
  endRun,
};

Object.assign(window.vexloConversation!, extras);
