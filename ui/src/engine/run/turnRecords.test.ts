import { describe, expect, it, vi } from "vitest";

import { initPrompt } from "./context";
import { ApiError } from "../errors";
import { recordFileChange } from "./rewind";
import * as runControl from "./runControl";
import { saveDelayMs } from "../persistence/saving";
import * as signedOut from "../signedOut";
import { engineTestBed, makeDoc, makeRun, makeTurn } from "../testing/sessionFixtures";
import { appStore } from "../store";
import type { ToolBlock, Turn } from "../turn";
import { appendToolOutput, applyLiveEvent, finishTurn, setToolStatus, startTurn } from "./turnRecords";
import { editAndResend, regenerateTurn, retryTurn } from "./retry";
import { testHost as host } from "../testing/testIpc";

vi.mock("../ipc", () => import("../testing/testIpc"));
vi.mock("../../i18n", () => import("../testing/keyTexts"));

engineTestBed(host);

/** A running session with one running turn "u1". */
function running(mode: "chat" | "code" = "code"): void {
  const doc = makeDoc({ mode, turns: [makeTurn({ id: "u1", status: "running", endedAt: undefined })] });
  appStore.setState({ mode, session: doc, run: makeRun(doc) });
}

function turn(): Turn {
  return appStore.getState().session.turns.at(-1)!;
}

const call = (id: string, name = "read_file") => ({ id, name, arguments: '{"path":"a"}' });

describe("live events", () => {
  it("closes reasoning with its duration before text, and opens a new block after it", () => {
    running();
    vi.setSystemTime(1_000);
    applyLiveEvent("s1", "u1", { type: "reasoning", text: "Let me " });
    applyLiveEvent("s1", "u1", { type: "reasoning", text: "think." });
    vi.setSystemTime(1_250);
    applyLiveEvent("s1", "u1", { type: "delta", text: "Hel" });
    applyLiveEvent("s1", "u1", { type: "delta", text: "lo" });
    applyLiveEvent("s1", "u1", { type: "reasoning", text: "More." });
    expect(turn().blocks).toEqual([
      { type: "reasoning", id: expect.stringMatching(/^r[0-9a-f]{16}$/), text: "Let me think.", startedAt: 1_000, ms: 250 },
      { type: "text", id: expect.stringMatching(/^x[0-9a-f]{16}$/), text: "Hello" },
      { type: "reasoning", id: expect.any(String), text: "More.", startedAt: 1_250, ms: null },
    ]);
    applyLiveEvent("s1", "u1", { type: "finish", reason: "stop" });
    expect(turn().blocks[2]).toMatchObject({ ms: 0 });
  });

  it("adds one block per call, with MCP details and argument errors, and keeps a denial", async () => {
    running();
    appStore.setState({
      run: {
        ...appStore.getState().run!,
        mcpTools: [
          { exposed: "mcp_docs_search", serverKey: "u:docs", serverName: "docs", scope: "user", tool: "search", definition: { name: "mcp_docs_search", description: "", parameters: {} } },
        ],
      },
    });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c1"), args: { path: "a" }, argError: null });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c1", "other"), args: null, argError: null });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c2", "mcp_docs_search"), args: { q: 1 }, argError: null });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c3"), args: null, argError: "path: required" });
    setToolStatus("s1", "u1", "c2", "awaiting", "denied");
    applyLiveEvent("s1", "u1", { type: "tool_result", callId: "c2", result: { content: "Error: denied", isError: true } });
    applyLiveEvent("s1", "u1", { type: "tool_result", callId: "c1", result: { content: "text", isError: false } });
    const blocks = turn().blocks as ToolBlock[];
    expect(blocks.map((b) => [b.id, b.name, b.status, b.result ?? null])).toEqual([
      ["c1", "read_file", "done", "text"],
      ["c2", "mcp_docs_search", "denied", "Error: denied"],
      ["c3", "read_file", "error", "path: required"],
    ]);
    expect(blocks[1]).toMatchObject({ mcp: { server: "docs", tool: "search", scope: "user" }, approval: "denied" });
    expect(blocks[2]).toMatchObject({ isError: true, argsRaw: '{"path":"a"}', args: null });
    // A tool result schedules a save.
    await vi.advanceTimersByTimeAsync(saveDelayMs);
    expect(host.current.callsOf("session_save")).toHaveLength(1);
  });

  it("records when a call begins to run, after the wait for the user, once; a denied call never runs", () => {
    running();
    vi.setSystemTime(1_000);
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c1", "edit_file"), args: {}, argError: null });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c2", "run_command"), args: {}, argError: null });
    setToolStatus("s1", "u1", "c1", "awaiting");
    setToolStatus("s1", "u1", "c2", "awaiting");
    vi.setSystemTime(81_000);
    setToolStatus("s1", "u1", "c1", "running", "once");
    setToolStatus("s1", "u1", "c2", "running", "denied");
    vi.setSystemTime(81_300);
    setToolStatus("s1", "u1", "c1", "running");
    applyLiveEvent("s1", "u1", { type: "tool_result", callId: "c1", result: { content: "Edited a", isError: false } });
    const [edit, command] = turn().blocks as ToolBlock[];
    expect(edit).toMatchObject({ startedAt: 1_000, runStartedAt: 81_000, endedAt: 81_300, approval: "once" });
    expect(command!.status).toBe("denied");
    expect(command!.runStartedAt).toBeUndefined();
  });

  it("merges the account's usage figures without touching the turn", () => {
    running();
    appStore.setState({ usage: { used: 1, limit: 10 } });
    const before = turn();
    applyLiveEvent("s1", "u1", { type: "usage", usage: { credits: 2, usage: { used: 3 } } });
    applyLiveEvent("s1", "u1", { type: "usage", usage: { credits: 2 } });
    expect(appStore.getState().usage).toEqual({ used: 3, limit: 10 });
    expect(turn()).toBe(before);
  });

  it("keeps the last 200,000 characters of command output", () => {
    running();
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c1", "run_command"), args: {}, argError: null });
    appendToolOutput("s1", "u1", "c1", "a".repeat(150_000));
    appendToolOutput("s1", "u1", "c1", "b".repeat(100_000));
    const output = (turn().blocks[0] as ToolBlock).output!;
    expect(output).toHaveLength(200_000);
    expect(output.startsWith("a".repeat(100_000) + "b")).toBe(true);
  });
});

describe("finishing a turn", () => {
  it.each([
    ["aborted", undefined, "aborted", { level: "info", text: "turn.stopped" }],
    ["length", undefined, "length", { level: "warn", text: "turn.length" }],
    ["max_iterations", undefined, "max_iterations", { level: "warn", text: 'turn.maxIterations {"n":40}' }],
    ["error", new ApiError("rate_limited", 429), "error", { level: "error", code: "rate_limited", text: "errors.rate_limited" }],
    ["error", new ApiError("boom", 500), "error", { level: "error", code: "generic", text: 'errors.generic {"code":"boom"}' }],
    ["error", new ApiError("generation_in_progress", 409), "error", { level: "error", text: "run.busyHint" }],
    ["error", new ApiError("weekly_limit_reached", 402), "error", { level: "error", code: "limit_reached", text: 'errors.limit_reached {"date":"—"}' }],
    ["done", undefined, "done", null],
  ] as const)("%s (%s) ends %s", (outcome, error, status, notice) => {
    running();
    vi.setSystemTime(7_000);
    applyLiveEvent("s1", "u1", { type: "reasoning", text: "hm" });
    applyLiveEvent("s1", "u1", { type: "tool_call", call: call("c1"), args: {}, argError: null });
    setToolStatus("s1", "u1", "c1", "awaiting");
    vi.setSystemTime(7_500);
    finishTurn("s1", "u1", outcome, error);
    const finished = turn();
    expect(finished).toMatchObject({ status, endedAt: 7_500 });
    expect(finished.blocks[0]).toMatchObject({ type: "reasoning", ms: 0 });
    // A call still waiting when the run was stopped was stopped, not failed.
    expect(finished.blocks[1]).toMatchObject({ type: "tool", status: status === "aborted" ? "stopped" : "error", endedAt: 7_500 });
    expect(finished.blocks.slice(2)).toEqual(notice ? [expect.objectContaining({ type: "notice", ...notice })] : []);
  });

  it("writes the reset time of a spent allowance, and signs out after an unauthorized error", () => {
    const expired = vi.fn();
    vi.spyOn(signedOut, "sessionExpired").mockImplementation(expired);
    running();
    appStore.setState({ usage: { resetsAt: "2024-03-05T14:07:00Z" } });
    finishTurn("s1", "u1", "error", new ApiError("limit_reached", 402));
    const text = (turn().blocks[0] as { text: string }).text;
    // Date texts differ between ICU versions: day, month and minute are there.
    expect(text).toMatch(/^errors\.limit_reached \{"date":"(?=.*\b5\b)(?=.*Mar)(?=.*:07).*"\}$/);
    expect(expired).not.toHaveBeenCalled();
    running();
    finishTurn("s1", "u1", "error", new ApiError("unauthorized", 401));
    expect(expired).toHaveBeenCalledOnce();
  });
});

describe("retry, regenerate and edit", () => {
  /** Fakes run control: the new turn starts as run control starts it, and ends done. */
  function sending(): { prompt: string; displayed: string }[] {
    const sent: { prompt: string; displayed: string }[] = [];
    vi.spyOn(runControl, "send").mockImplementation(async (prompt, displayed) => {
      sent.push({ prompt, displayed });
      const id = appStore.getState().session.id;
      const turnId = startTurn(id, displayed);
      finishTurn(id, turnId, "done");
    });
    return sent;
  }

  it("keeps the failed turn until the new one starts, and carries its file changes", async () => {
    const changes = [{ path: "a.txt", before: { kind: "text" as const, content: "original" }, after: "v1" }];
    appStore.setState({ session: makeDoc({ turns: [makeTurn({ id: "old", prompt: "fix it", status: "error", changes })] }) });
    let seenDuringSend: string[] = [];
    vi.spyOn(runControl, "send").mockImplementation(async (_prompt, displayed) => {
      seenDuringSend = appStore.getState().session.turns.map((t) => t.id);
      const turnId = startTurn("s1", displayed);
      recordFileChange("s1", turnId, "a.txt", { kind: "text", content: "v1" }, "v2");
    });
    await retryTurn();
    expect(seenDuringSend).toEqual(["old"]);
    const turns = appStore.getState().session.turns;
    expect(turns).toHaveLength(1);
    expect(turns[0]).toMatchObject({ prompt: "fix it", changes: [{ path: "a.txt", before: { content: "original" }, after: "v2" }] });
  });

  it("leaves everything as it was when the send is refused", async () => {
    const turns = [makeTurn({ id: "old", status: "error" })];
    appStore.setState({ session: makeDoc({ turns }) });
    vi.spyOn(runControl, "send").mockImplementation(async () => undefined);
    await retryTurn();
    expect(appStore.getState().session.turns).toEqual(turns);
    // A later turn does not replace it.
    startTurn("s1", "next");
    expect(appStore.getState().session.turns.map((t) => t.prompt)).toEqual(["do it", "next"]);
  });

  it("does not carry the changes of a rewound turn, and sends the full /init prompt again", async () => {
    const sent = sending();
    const changes = [{ path: "a.txt", before: null, after: "x" }];
    appStore.setState({ session: makeDoc({ turns: [makeTurn({ prompt: "/init", status: "aborted", rewound: true, changes })] }) });
    await retryTurn();
    expect(sent).toEqual([{ prompt: initPrompt("en"), displayed: "/init" }]);
    expect(appStore.getState().session.turns).toEqual([expect.objectContaining({ prompt: "/init", changes: [] })]);
  });

  it("regenerates and edits a chat, removing the exchange only when it matches the turn", async () => {
    const sent = sending();
    const answered = makeTurn({ prompt: "Hi", blocks: [{ type: "text", id: "x1", text: "Hello" }, { type: "text", id: "x2", text: "there" }] });
    const api = [
      { role: "user" as const, content: "earlier" },
      { role: "assistant" as const, content: "ok" },
      { role: "user" as const, content: "Hi\n\n[note]" },
      { role: "assistant" as const, content: "Hello\n\nthere" },
    ];
    appStore.setState({ mode: "chat", session: makeDoc({ mode: "chat", title: "kept", turns: [answered], api }) });
    await regenerateTurn();
    expect(appStore.getState().session.api).toEqual(api.slice(0, 2));
    expect(appStore.getState().session.title).toBe("kept");

    await editAndResend("  ");
    await editAndResend("Bonjour");
    expect(sent.map((s) => s.displayed)).toEqual(["Hi", "Bonjour"]);
    // The regenerated turn's answer is not in the history here, so the history stays.
    expect(appStore.getState().session.api).toEqual(api.slice(0, 2));
    expect(appStore.getState().session.turns.map((t) => t.prompt)).toEqual(["Bonjour"]);
  });

  it.each([
    ["a compaction turn", "compact", "chat"],
    ["a code session (regenerate and edit)", "normal", "code"],
  ] as const)("leaves %s alone", async (_name, kind, mode) => {
    const sent = sending();
    appStore.setState({ session: makeDoc({ mode, turns: [makeTurn({ kind })] }) });
    await regenerateTurn();
    await editAndResend("x");
    if (kind === "compact") await retryTurn();
    expect(sent).toEqual([]);
  });

  it("does nothing while a run is active", async () => {
    const sent = sending();
    const doc = makeDoc({ turns: [makeTurn({ status: "error" })] });
    appStore.setState({ session: doc, run: makeRun(makeDoc({ id: "other" })) });
    await retryTurn();
    expect(sent).toEqual([]);
  });
});

describe("starting a turn", () => {
  it("names an untitled session by its first normal prompt, never by a compaction", () => {
    appStore.setState({ session: makeDoc() });
    vi.setSystemTime(3_000);
    startTurn("s1", "Compacting…", "compact");
    expect(appStore.getState().session.title).toBe("");
    const id = startTurn("s1", "  Add   a test ");
    expect(appStore.getState().session).toMatchObject({ title: "Add a test", updatedAt: 3_000 });
    expect(turn()).toEqual({ id, prompt: "  Add   a test ", startedAt: 3_000, status: "running", blocks: [], credits: 0, changes: [], kind: "normal" });
    expect(id).toMatch(/^u[0-9a-f]{16}$/);
  });
});
