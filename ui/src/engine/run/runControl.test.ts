import { describe, expect, it, vi } from "vitest";

import { submit } from "../composer";
import { initPrompt } from "./context";
import { cycleMode, setPermMode, setRules } from "../permissions";
import { answerApproval, answerQuestion, send, startRun, stopAndWait, stopRun } from "./runControl";
import { saveDelayMs } from "../persistence/saving";
import { readSessionDocument, type SessionDocument } from "../persistence/sessionDocument";
import { engineTestBed, makeDoc, testPrefix, testProject } from "../testing/sessionFixtures";
import { signOut } from "../signIn";
import { appStore } from "../store";
import { scriptStreams, sse, textReply, toolReply } from "../testing/streamFixtures";
import { testHost as host } from "../testing/testIpc";

vi.mock("../ipc", () => import("../testing/testIpc"));
vi.mock("../../i18n", () => import("../testing/keyTexts"));

engineTestBed(host);

const answered = async (): Promise<void> => {
  await vi.advanceTimersByTimeAsync(0);
};

function display(fields: Partial<SessionDocument> = {}): SessionDocument {
  const doc = makeDoc({ id: "s1", turns: [], ...fields });
  appStore.setState({ session: doc, mode: doc.mode });
  return doc;
}

function turns(): [string, string][] {
  return appStore.getState().session.turns.map((turn) => [turn.prompt, turn.status]);
}

function toasts(): [string, string][] {
  return appStore.getState().toasts.map((toast) => [toast.level, toast.text]);
}

function sentBody(index: number): { messages: { role: string; content: string }[]; [member: string]: unknown } {
  return JSON.parse(host.current.callsOf("api_stream")[index]!.args["body"] as string);
}

const notified = (): unknown[] => host.current.callsOf("shell_notify").map((call) => call.args["kind"]);

describe("the queue and the stop", () => {
  it("runs a prompt typed during a turn after it, with the first answer in its history", async () => {
    const { held } = scriptStreams(host.current, "hold", textReply("second answer"));
    display();
    const running = submit("first");
    await answered();
    await submit("  second  ");
    expect(appStore.getState().run!.queue).toEqual(["second"]);

    held[0]!.finish(...textReply("first answer", 2));
    await running;
    expect(turns()).toEqual([
      ["first", "done"],
      ["second", "done"],
    ]);
    expect(appStore.getState().session.turns[0]!.credits).toBe(2);
    expect(sentBody(1).messages.map((message) => message.content)).toEqual(["first", "first answer", "second"]);
    expect(appStore.getState().run).toBeNull();
    expect(notified()).toEqual(["finished"]);
    expect(host.current.callsOf("session_save").at(-1)!.args["bucket"]).toBe(testPrefix + testProject.key);
  });

  it("empties the queue on a stop, aborts the one request once, and notifies nobody", async () => {
    scriptStreams(host.current, "hold", textReply("never"));
    display();
    const running = submit("first");
    await answered();
    await submit("second");
    stopRun();
    await running;
    expect(host.current.callsOf("api_abort")).toHaveLength(1);
    expect(host.current.callsOf("api_stream")).toHaveLength(1);
    expect(turns()).toEqual([["first", "aborted"]]);
    expect(appStore.getState().run).toBeNull();
    expect(notified()).toEqual([]);
  });

  it("says the shown session is busy (no way to go there) to a command or a second run in it, and gives the busy hint in another session", async () => {
    scriptStreams(host.current, "hold");
    display();
    const running = submit("first");
    await answered();
    expect(startRun()).toBeNull();
    await submit("/compact");
    await submit("/init");
    await send("again", "again");
    expect(toasts()).toEqual([
      ["warn", "run.busyHere"],
      ["warn", "run.busyHere"],
      ["warn", "run.busyHere"],
    ]);
    expect(appStore.getState().toasts.map((toast) => toast.action)).toEqual([undefined, undefined, undefined]);

    appStore.setState({ session: makeDoc({ id: "s2" }) });
    await submit("elsewhere");
    expect(toasts().at(-1)).toEqual(["warn", "run.busyHint"]);
    expect(appStore.getState().toasts.at(-1)!.action!.label).toBe("run.goTo");
    expect(host.current.callsOf("api_stream")).toHaveLength(1);
    stopRun();
    await running;
  });
});

describe("slash commands", () => {
  it.each([
    ["/help", { kind: "help" }],
    ["/permissions", { kind: "settings", tab: "permissions" }],
    ["/settings now", { kind: "settings", tab: "general" }],
    ["/usage", { kind: "usage" }],
    ["/mcp", { kind: "mcpStatus" }],
  ])("%s opens its dialog", async (text, dialog) => {
    display();
    await submit(text);
    expect(appStore.getState().dialog).toEqual(dialog);
    expect(host.current.callsOf("api_stream")).toHaveLength(0);
  });

  it("refuses an unknown lower-case word and sends a slash before anything else as a prompt", async () => {
    scriptStreams(host.current, textReply("a"), textReply("b"));
    display();
    await submit("/nope please");
    expect(toasts()).toEqual([["warn", 'slash.unknown {"cmd":"/nope"}']]);
    await submit("/Etc/hosts");
    await submit("/2x");
    expect(turns().map(([prompt]) => prompt)).toEqual(["/Etc/hosts", "/2x"]);
  });

  it("/init shows itself and sends the full prompt, in code mode with a project only", async () => {
    scriptStreams(host.current, textReply("ok"));
    display();
    await submit("/init");
    expect(turns()).toEqual([["/init", "done"]]);
    expect(sentBody(0).messages.at(-1)!.content).toBe(initPrompt("en"));

    appStore.setState({ project: null });
    await submit("/init");
    expect(toasts()).toEqual([["warn", "slash.codeOnly"]]);
  });
});

describe("turns", () => {
  it("keeps a chat's partial answer after a stop, and sends its character and custom instructions", async () => {
    const { held } = scriptStreams(host.current, "hold");
    const persona = { id: "p1", name: "Ada", description: "", instructions: "Be brief.", avatar: "A", createdAt: "x", updatedAt: "x" };
    appStore.setState({ local: { personas: [persona], customInstructions: "Use metric units." } });
    display({ id: "c1", mode: "chat", persona: { kind: "user", id: "p1", name: "Ada", avatar: "A" } });
    const running = submit("hello");
    await answered();
    held[0]!.send(sse("delta", { text: "Partial" }));
    await answered();
    stopRun();
    await running;

    const state = appStore.getState();
    expect(state.session.api).toEqual([
      { role: "user", content: "hello" },
      { role: "assistant", content: "Partial" },
    ]);
    expect(turns()).toEqual([["hello", "aborted"]]);
    expect(host.current.callsOf("api_stream")[0]!.args["path"]).toBe("/api/chat");
    expect(sentBody(0)).toEqual({
      messages: [{ role: "user", content: "hello" }],
      persona: { name: "Ada", instructions: "Be brief." },
      customInstructions: "Use metric units.",
    });
  });

  it("stores the prompt as the turn starts and the answer as it streams, at most every 1,200 ms, read back as stopped", async () => {
    const { held } = scriptStreams(host.current, "hold");
    display({ id: "c1", mode: "chat" });
    const savedTexts = (): [string, string][] =>
      host.current.callsOf("session_save").map((call) => {
        const turn = (call.args["data"] as SessionDocument).turns.at(-1)!;
        return [turn.prompt, turn.blocks.map((block) => ("text" in block ? block.text : "")).join("")];
      });
    const running = submit("tell me");
    await answered();
    expect(savedTexts()).toEqual([["tell me", ""]]);
    held[0]!.send(sse("delta", { text: "First paragraph. " }));
    await vi.advanceTimersByTimeAsync(saveDelayMs - 1);
    held[0]!.send(sse("delta", { text: "Second." }));
    expect(savedTexts()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(savedTexts()).toEqual([
      ["tell me", ""],
      ["tell me", "First paragraph. Second."],
    ]);
    // What a crash leaves: the turn as it streamed, stopped, with what was read.
    const left = readSessionDocument(host.current.callsOf("session_save")[1]!.args["data"], "c1");
    expect(left.turns[0]).toMatchObject({ prompt: "tell me", status: "aborted" });
    expect(left.turns[0]!.blocks[0]).toMatchObject({ type: "text", text: "First paragraph. Second." });
    held[0]!.finish(sse("done", { finishReason: "stop" }));
    await running;
  });

  it("leaves a code session's history as it was when the first request fails, and sends and clears the notes", async () => {
    scriptStreams(host.current, [{ kind: "httpError", status: 500, body: { error: { code: "boom" } } }]);
    const api = [
      { role: "user" as const, content: "old" },
      { role: "assistant" as const, content: "reply" },
    ];
    display({ api, pendingNotes: ["note one", "note two"] });
    await submit("new");
    const session = appStore.getState().session;
    expect(session.api).toEqual(api);
    expect(session.pendingNotes).toEqual([]);
    expect(sentBody(0).messages.at(-1)!.content).toBe("new\n\n[note one]\n[note two]");
    expect(turns()).toEqual([["new", "error"]]);
    expect(session.turns[0]!.blocks.at(-1)).toMatchObject({ type: "notice", text: 'errors.generic {"code":"boom"}' });
    expect(notified()).toEqual(["finished"]);
  });

  it("asks for an approval with a notification, adds the rule of an \"always\", records the change and asks the question", async () => {
    scriptStreams(
      host.current,
      toolReply({ id: "c1", name: "write_file", arguments: { path: "a.txt", content: "A" } }),
      toolReply({ id: "c2", name: "ask_user", arguments: { question: "Which?", options: ["x", "y"] } }),
      textReply("Written."),
    );
    host.current.on("tool_preview_write", (call) =>
      call.reply({ path: "a.txt", oldContent: null, newContent: "A", oldIsBinary: false, replacements: 0, oldHash: null }),
    );
    host.current.on("tool_write_file", (call) => call.reply({ path: "a.txt", shownPath: "a.txt", previous: null, newContent: "A", replacements: 0 }));
    display();
    const running = submit("write it");
    await answered();
    expect(appStore.getState().run!.pendingApproval).toMatchObject({ callId: "c1", tool: "write_file", path: "a.txt" });
    expect(notified()).toEqual(["approval"]);
    expect(appStore.getState().session.turns[0]!.blocks.at(-1)).toMatchObject({ type: "tool", status: "awaiting", preview: { path: "a.txt", old: null, new: "A" } });

    answerApproval({ kind: "always" });
    await answered();
    const state = appStore.getState();
    expect(state.allowlists).toEqual({ [testProject.key]: [{ kind: "edits" }] });
    expect(host.current.callsOf("allowlist_write")[0]!.args["value"]).toEqual({ [testProject.key]: [{ kind: "edits" }] });
    expect(state.session.turns[0]!.changes).toEqual([{ path: "a.txt", before: null, after: "A" }]);
    expect(state.run!.pendingQuestion).toMatchObject({ callId: "c2", question: "Which?" });

    answerQuestion("y");
    await running;
    expect(sentBody(2).messages.at(-1)).toEqual({ role: "tool", toolCallId: "c2", content: "The user answered: y" });
    expect(turns()).toEqual([["write it", "done"]]);
    expect(toasts()).toEqual([["success", 'toast.allowAdded {"rule":"settings.allowEdits"}']]);
  });

  it("clears a pending approval and question at once on a stop, and shows the call that waited as stopped, not denied", async () => {
    scriptStreams(host.current, toolReply({ id: "c1", name: "run_command", arguments: { command: "make test" } }));
    display();
    const running = submit("build");
    await answered();
    expect(appStore.getState().run!.pendingApproval).toMatchObject({ tool: "run_command", suggestedPrefix: "make test" });
    stopRun();
    expect(appStore.getState().run!.pendingApproval).toBeNull();
    await running;
    const block = appStore.getState().session.turns[0]!.blocks.find((entry) => entry.type === "tool");
    expect(block).toMatchObject({ status: "stopped" });
    expect(block).not.toHaveProperty("approval");
    expect(turns()).toEqual([["build", "aborted"]]);
  });
});

describe("a call that waits", () => {
  /** The last turn's blocks in the session's latest save: the text, and each call with its status and arguments. */
  const savedBlocks = (): unknown[] => {
    const doc = host.current.callsOf("session_save").at(-1)!.args["data"] as SessionDocument;
    return doc.turns.at(-1)!.blocks.map((block) =>
      block.type === "tool" ? [block.name, block.status, block.args] : [block.type, "text" in block ? block.text : ""],
    );
  };

  it.each([
    {
      name: "a call that runs without a card is stored with the reply's text while it runs",
      call: { id: "r1", name: "read_file", arguments: { path: "a.txt" } },
      late: { cmd: "tool_read_file", ms: 10_000, value: "1\talpha" },
      waitsFrom: 0,
      status: "running",
    },
    {
      name: "a card that comes after a slow preview is stored waiting, however late it comes",
      call: { id: "w1", name: "write_file", arguments: { path: "a.txt", content: "A" } },
      late: {
        cmd: "tool_preview_write",
        ms: 2_000,
        value: { path: "a.txt", oldContent: null, newContent: "A", oldIsBinary: false, replacements: 0, oldHash: null },
      },
      waitsFrom: 2_000,
      status: "awaiting",
    },
  ])("$name", async ({ call, late, waitsFrom, status }) => {
    scriptStreams(host.current, [sse("delta", { text: "About to look." }), ...toolReply(call)]);
    host.current.on(late.cmd, (answer) => void setTimeout(() => answer.reply(late.value), late.ms));
    display();
    const running = submit("look");
    await answered();
    await vi.advanceTimersByTimeAsync(waitsFrom + saveDelayMs);
    expect(savedBlocks()).toEqual([
      ["text", "About to look."],
      [call.name, status, call.arguments],
    ]);
    stopRun();
    await vi.advanceTimersByTimeAsync(late.ms);
    await running;
  });
});

describe("a run whose session is wiped", () => {
  it("saves nothing and notifies nobody when it outlives the grace of a sign-out with purge", async () => {
    const { held } = scriptStreams(host.current, "hold");
    // The service never ends this stream: the run outlives the stop.
    host.current.on("api_abort", (call) => call.reply(null));
    host.current.on("auth_logout", (call) => call.reply(true));
    display();
    const running = submit("long work");
    await answered();
    const savesBefore = host.current.callsOf("session_save").length;

    const out = signOut();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(host.current.callsOf("sessions_purge")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await out;
    expect(host.current.callsOf("sessions_purge")[0]!.args).toEqual({ prefix: testPrefix });
    expect(appStore.getState().authed).toBe(false);

    held[0]!.finish(...textReply("late answer"));
    await running;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(host.current.callsOf("session_save")).toHaveLength(savesBefore);
    expect(notified()).toEqual([]);
    expect(host.current.callsOf("api_json")).toHaveLength(0);
    // The ended run no longer blocks the next one.
    expect(startRun()).not.toBeNull();
  });

  it("waits at most the grace for a run to end", async () => {
    scriptStreams(host.current, "hold");
    host.current.on("api_abort", (call) => call.reply(null));
    display();
    void submit("work");
    await answered();
    let done = false;
    void stopAndWait(2_500).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(2_499);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});

describe("the permission mode and the allow rules", () => {
  it("sets the run's mode only while the run works in the displayed session, and cycles back to ask", () => {
    display();
    startRun();
    setPermMode("acceptEdits");
    expect([appStore.getState().permMode, appStore.getState().run!.permMode]).toEqual(["acceptEdits", "acceptEdits"]);
    appStore.setState({ session: makeDoc({ id: "s2" }) });
    cycleMode();
    expect([appStore.getState().permMode, appStore.getState().run!.permMode]).toEqual(["plan", "acceptEdits"]);
    cycleMode();
    expect(appStore.getState().permMode).toBe("ask");
  });

  it("writes the whole document after a change, and an empty list removes the project", async () => {
    await setRules("p1", [{ kind: "command", prefix: "  npm   test " }, { kind: "command", prefix: "a | b" }]);
    await setRules("p2", [{ kind: "edits" }]);
    expect(appStore.getState().allowlists).toEqual({ p1: [{ kind: "command", prefix: "npm test" }], p2: [{ kind: "edits" }] });
    await setRules("p1", []);
    expect(host.current.callsOf("allowlist_write").map((call) => call.args["value"])).toEqual([
      { p1: [{ kind: "command", prefix: "npm test" }] },
      { p1: [{ kind: "command", prefix: "npm test" }], p2: [{ kind: "edits" }] },
      { p2: [{ kind: "edits" }] },
    ]);
  });
});
