import { describe, expect, it } from "vitest";

import { AbortedError, ApiError } from "../errors";
import {
  clipResult,
  interruptedText,
  repairToolResults,
  runAgentLoop,
  singleReplyExchange,
  stopText,
  type LoopEvent,
  type LoopOptions,
  type ToolInvocation,
} from "./loop";
import type { ModelMessage, ToolCall, ToolResult } from "../messages";

function sse(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}
const delta = (text: string) => sse("delta", { text });
const done = (finishReason = "stop") => sse("done", { finishReason });
const call = (id: string, name = "read_file", args: unknown = { path: "a.txt" }) =>
  sse("tool_call", { id, name, arguments: typeof args === "string" ? args : JSON.stringify(args) });

/** A piece of a scripted reply: text, a failure thrown there, or a stop of the run followed by the stream's AbortedError. */
type Piece = string | Error | { stop: true };

/** A stream that answers the n-th request with the n-th script, recording every body. */
function scripted(controller: AbortController, ...replies: Piece[][]) {
  const bodies: { messages: ModelMessage[]; tools: unknown[]; context?: string }[] = [];
  const stream = async function* (body: string): AsyncGenerator<string, void, undefined> {
    bodies.push(JSON.parse(body));
    const pieces = replies[bodies.length - 1] ?? [done()];
    for (const piece of pieces) {
      if (piece instanceof Error) throw piece;
      if (typeof piece === "string") yield piece;
      else {
        controller.abort();
        throw new AbortedError();
      }
    }
  };
  return { stream, bodies };
}

const user: ModelMessage = { role: "user", content: "go" };

function setup(replies: Piece[][], execute?: (invocation: ToolInvocation) => Promise<ToolResult>, extra: Partial<LoopOptions> = {}) {
  const controller = new AbortController();
  const { stream, bodies } = scripted(controller, ...replies);
  const events: LoopEvent[] = [];
  const rests: ModelMessage[][] = [];
  const executed: string[] = [];
  const options: LoopOptions = {
    history: [user],
    tools: [],
    context: "",
    mcpTools: new Set(),
    signal: controller.signal,
    stream,
    executeTool: async (invocation) => {
      executed.push(invocation.call.id);
      return execute ? execute(invocation) : { content: `ran ${invocation.call.id}`, isError: false };
    },
    onEvent: (event) => events.push(event),
    onHistory: (history) => rests.push(history),
    ...extra,
  };
  return { controller, options, bodies, events, rests, executed, run: () => runAgentLoop(options) };
}

/** Every call of the history is answered by exactly one tool message, right after its assistant message. */
function expectEveryCallAnsweredOnce(history: readonly ModelMessage[]): void {
  history.forEach((message, index) => {
    if (message.role !== "assistant" || !message.toolCalls) return;
    const answers = history.slice(index + 1, index + 1 + message.toolCalls.length);
    expect(answers.map((m) => (m.role === "tool" ? m.toolCallId : m.role))).toEqual(message.toolCalls.map((c) => c.id));
  });
  const ids = history.flatMap((m) => (m.role === "tool" ? [m.toolCallId] : []));
  expect(new Set(ids).size).toBe(ids.length);
}

describe("runAgentLoop ends", () => {
  it.each<[string, Piece[], string, ModelMessage[], string | undefined]>([
    ["a text reply with stop", [delta("Hi"), done()], "done", [{ role: "assistant", content: "Hi" }], undefined],
    ["a length reply without calls", [delta("cut"), done("length")], "length", [{ role: "assistant", content: "cut" }], undefined],
    ["an empty reply with done", [done()], "done", [], undefined],
    ["a 429 before any text", [new ApiError("rate_limited", 429)], "error", [], "rate_limited"],
    ["any other stream failure", [new TypeError("boom")], "error", [], "offline"],
  ])("%s", async (_name, reply, outcome, added, kind) => {
    const { run, bodies } = setup([reply]);
    const result = await run();
    expect(result.outcome).toBe(outcome);
    expect(result.error?.kind).toBe(kind);
    expect(result.iterations).toBe(1);
    expect(bodies).toHaveLength(1);
    expect(result.history).toEqual([user, ...added]);
  });

  it.each<[string, Piece[], string, string]>([
    ["an error event", [delta("x"), call("c1"), call("c2"), sse("error", { code: "policy_blocked" }), done()], "policy_blocked", "policy_blocked"],
    ["a reply without done", [delta("x"), call("c1"), call("c2")], "stream_interrupted", "stream_interrupted"],
  ])("with %s, answering its calls without running them", async (_name, reply, code, kind) => {
    const { run, executed, events } = setup([reply]);
    const result = await run();
    expect(result.outcome).toBe("error");
    expect(result.error).toMatchObject({ code, kind, status: code === "stream_interrupted" ? 0 : 200 });
    expect(executed).toEqual([]);
    expect(result.history.slice(2)).toEqual([
      { role: "tool", toolCallId: "c1", content: interruptedText },
      { role: "tool", toolCallId: "c2", content: interruptedText },
    ]);
    expect(events.filter((e) => e.type === "tool_result")).toHaveLength(2);
    expectEveryCallAnsweredOnce(result.history);
  });

  it("after 40 requests, with the last results appended and no 41st request", async () => {
    const replies = Array.from({ length: 41 }, (_, i) => [call(`c${i}`), done("tool_calls")]);
    const { run, bodies, executed } = setup(replies);
    const result = await run();
    expect(result.outcome).toBe("max_iterations");
    expect(bodies).toHaveLength(40);
    expect(result.iterations).toBe(40);
    expect(executed).toHaveLength(40);
    expect(result.history.at(-1)).toEqual({ role: "tool", toolCallId: "c39", content: "ran c39" });
    expectEveryCallAnsweredOnce(result.history);
  });

  it("runs the calls of a length reply and goes on", async () => {
    const { run, bodies } = setup([[call("c1"), done("length")], [delta("ok"), done()]]);
    const result = await run();
    expect(result.outcome).toBe("done");
    expect(bodies[1]!.messages.at(-1)).toEqual({ role: "tool", toolCallId: "c1", content: "ran c1" });
  });
});

describe("runAgentLoop stops", () => {
  it.each<[string, (i: ToolInvocation) => Promise<ToolResult>, string]>([
    [
      "with what the executor returns",
      async () => ({ content: "Command was stopped by the user.\n(no output)", isError: true }),
      "Command was stopped by the user.\n(no output)",
    ],
    [
      "with the stop text when the executor throws",
      async () => {
        throw new AbortedError();
      },
      stopText,
    ],
  ])("during call 2 of 3 %s", async (_name, second, secondContent) => {
    const context = setup([[call("c1"), call("c2"), call("c3"), done("tool_calls")]], async (invocation) => {
      if (invocation.call.id !== "c2") return { content: "one", isError: false };
      context.controller.abort();
      return second(invocation);
    });
    const result = await context.run();
    expect(result.outcome).toBe("aborted");
    expect(context.executed).toEqual(["c1", "c2"]);
    expect(result.history.slice(2)).toEqual([
      { role: "tool", toolCallId: "c1", content: "one" },
      { role: "tool", toolCallId: "c2", content: secondContent },
      { role: "tool", toolCallId: "c3", content: stopText },
    ]);
    expect(context.events.filter((e) => e.type === "tool_call").at(-1)).toMatchObject({ args: null, argError: null });
    expect(context.rests.at(-1)).toEqual(result.history);
    expectEveryCallAnsweredOnce(result.history);
  });

  it("while the reply streams, keeping its text and dropping its calls", async () => {
    const { run, events } = setup([[delta("partial "), call("c1"), { stop: true }]]);
    const result = await run();
    expect(result.outcome).toBe("aborted");
    expect(result.history).toEqual([user, { role: "assistant", content: "partial " }]);
    expect(events.some((e) => e.type === "finish")).toBe(false);
  });

  it("on a reply finished as aborted, dropping its calls", async () => {
    const { run, executed, events } = setup([[delta("half"), call("c1"), done("aborted")]]);
    const result = await run();
    expect(result.outcome).toBe("aborted");
    expect(executed).toEqual([]);
    expect(result.history.at(-1)).toEqual({ role: "assistant", content: "half" });
    expect(events.at(-1)).toEqual({ type: "finish", reason: "aborted" });
  });

  it("before any request when the signal is already set", async () => {
    const context = setup([]);
    context.controller.abort();
    const result = await context.run();
    expect(result).toMatchObject({ outcome: "aborted", iterations: 0, history: [user] });
    expect(context.bodies).toEqual([]);
  });
});

describe("runAgentLoop tool results", () => {
  it("clips a 100,000-character result to head, marker and tail", async () => {
    const big = "a".repeat(50_000) + "b".repeat(50_000);
    const { run } = setup([[call("c1"), done("tool_calls")]], async () => ({ content: big, isError: false }));
    const result = await run();
    const content = (result.history[2] as { content: string }).content;
    expect(content).toBe(`${"a".repeat(42_000)}\n…[43000 characters omitted]…\n${"b".repeat(15_000)}`);
  });

  it("answers bad arguments and failing tools with an error result and goes on", async () => {
    const { run, executed, events } = setup(
      [[call("c1", "read_file", "{oops"), call("c2", "nope", {}), call("c3"), done("tool_calls")], [done()]],
      async () => {
        throw "İç hata: disk";
      },
    );
    const result = await run();
    expect(result.outcome).toBe("done");
    expect(executed).toEqual(["c3"]);
    const tools = result.history.filter((m) => m.role === "tool") as { content: string }[];
    expect(tools[0]!.content).toMatch(/^Error: Invalid JSON in tool arguments \(/);
    expect(tools[1]!.content).toMatch(/^Error: Unknown tool "nope"\. Available tools: read_file, /);
    expect(tools[2]!.content).toBe("Error: İç hata: disk");
    const results = events.flatMap((e) => (e.type === "tool_result" ? [e.result.isError] : []));
    expect(results).toEqual([true, true, true]);
    expect(events.find((e) => e.type === "tool_call")).toMatchObject({ args: null, argError: expect.stringMatching(/^Invalid JSON/) });
  });

  it("counts a malformed executor answer as a failure", async () => {
    const { run } = setup([[call("c1"), done("tool_calls")], [done()]], async () => ({ content: 5 }) as unknown as ToolResult);
    const result = await run();
    expect(result.history[2]).toMatchObject({ content: "Error: the tool gave no text" });
  });
});

describe("runAgentLoop requests and events", () => {
  it("sends the history, tools and context, emits events in order and sums credits", async () => {
    const tools = [{ name: "read_file", description: "d", parameters: { type: "object" } }];
    const { run, bodies, events, rests } = setup(
      [
        [delta("Looking."), call("c1"), sse("usage", { credits: "2.5" }), done("tool_calls")],
        // Only the last usage of a reply counts; text that is no number counts as 0.
        [sse("usage", { credits: 1 }), delta("Done."), sse("usage", { credits: "many" }), done()],
      ],
      undefined,
      { tools, context: "ctx" },
    );
    const result = await run();
    expect(bodies[0]).toEqual({ messages: [user], tools, context: "ctx" });
    expect(bodies[1]!.messages).toEqual([
      user,
      { role: "assistant", content: "Looking.", toolCalls: [{ id: "c1", name: "read_file", arguments: '{"path":"a.txt"}' }] },
      { role: "tool", toolCallId: "c1", content: "ran c1" },
    ]);
    expect(result.credits).toBe(2.5);
    expect(result.lastUsage).toEqual({ credits: "many" });
    expect(events.map((e) => e.type)).toEqual([
      "iteration", "delta", "usage", "finish", "tool_call", "tool_result",
      "iteration", "usage", "delta", "usage", "finish",
    ]);
    expect(rests.map((h) => h.length)).toEqual([3, 4]);
  });

  it("leaves out an empty context and survives receivers that throw", async () => {
    const { run, bodies } = setup([[delta("x"), done()]], undefined, {
      onEvent: () => {
        throw new Error("screen fault");
      },
      onHistory: () => {
        throw new Error("save fault");
      },
    });
    const result = await run();
    expect(result.outcome).toBe("done");
    expect(bodies[0]).not.toHaveProperty("context");
  });

  it("repairs unanswered calls of the history it starts from", async () => {
    const calls: ToolCall[] = [
      { id: "old1", name: "read_file", arguments: "{}" },
      { id: "old2", name: "read_file", arguments: "{}" },
    ];
    const stored: ModelMessage[] = [
      { role: "user", content: "before" },
      { role: "assistant", content: "", toolCalls: calls },
      { role: "tool", toolCallId: "old1", content: "r1" },
      user,
    ];
    const { run, bodies } = setup([[done()]], undefined, { history: stored });
    await run();
    expect(bodies[0]!.messages).toEqual([
      stored[0],
      stored[1],
      stored[2],
      { role: "tool", toolCallId: "old2", content: interruptedText },
      user,
    ]);
    expect(repairToolResults(bodies[0]!.messages)).toEqual(bodies[0]!.messages);
  });
});

describe("clipResult", () => {
  it.each<[string, string, number, string]>([
    ["at the limit", "abcdefghij", 10, "abcdefghij"],
    ["past the limit", "abcdefghijk", 10, "abcdefg\n…[2 characters omitted]…\njk"],
    // Neither cut splits a surrogate pair: the head backs off, the tail moves on.
    ["around surrogate pairs", "abcdef😀xy😀k", 10, "abcdef\n…[6 characters omitted]…\nk"],
  ])("%s", (_name, text, limit, clipped) => {
    expect(clipResult(text, limit)).toBe(clipped);
  });
});

describe("singleReplyExchange", () => {
  it.each<[string, Piece[], object]>([
    ["a finished reply", [delta("Hi"), sse("usage", { credits: 1 }), done()], { text: "Hi", outcome: "done", usage: { credits: 1 } }],
    ["a length reply", [delta("Hi"), done("length")], { text: "Hi", outcome: "length" }],
    ["a stop after some text", [delta("so far"), { stop: true }], { text: "so far", outcome: "aborted" }],
    ["a reply finished as aborted", [delta("x"), done("aborted")], { text: "x", outcome: "aborted" }],
    ["an error event", [delta("x"), sse("error", { code: "rate_limited" }), done()], { text: "x", outcome: "error", error: expect.objectContaining({ kind: "rate_limited", status: 200 }) }],
    ["a reply without done", [delta("x"), sse("usage", { credits: 1 })], { text: "x", outcome: "error", error: expect.objectContaining({ code: "stream_interrupted" }) }],
    ["an HTTP refusal", [new ApiError("unauthorized", 401)], { text: "", outcome: "error", error: expect.objectContaining({ kind: "unauthorized" }) }],
    ["any other failure", [delta("x"), new Error("gone")], { text: "", outcome: "error", error: expect.objectContaining({ code: "offline" }) }],
  ])("%s", async (_name, pieces, expected) => {
    const controller = new AbortController();
    const { stream } = scripted(controller, pieces);
    const events: unknown[] = [];
    const answer = await singleReplyExchange("{}", controller.signal, stream, (event) => events.push(event));
    expect(answer).toStrictEqual(expected);
    if (pieces[0] === delta("Hi")) expect(events[0]).toEqual({ type: "delta", text: "Hi" });
  });

  it("ignores the reply's tool calls", async () => {
    const controller = new AbortController();
    const { stream } = scripted(controller, [call("c1"), delta("t"), done("tool_calls")]);
    expect(await singleReplyExchange("{}", controller.signal, stream)).toStrictEqual({ text: "t", outcome: "done" });
  });
});
