import { afterEach, describe, expect, it, vi } from "vitest";

import { AbortedError } from "../errors";
import { collectReply, newReply, type Reply, type ReplyEvent } from "./reply";

async function* chunks(...pieces: string[]): AsyncGenerator<string, void, undefined> {
  for (const piece of pieces) yield piece;
}

function sse(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`;
}

async function collect(...pieces: string[]): Promise<{ reply: Reply; events: ReplyEvent[] }> {
  const events: ReplyEvent[] = [];
  const reply = await collectReply(chunks(...pieces), (event) => events.push(event), newReply());
  return { reply, events };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("collectReply", () => {
  it("collects text, reasoning, usage, calls and the finish reason", async () => {
    const { reply, events } = await collect(
      sse("reasoning", { text: "thinking" }),
      sse("delta", { text: "Hel" }) + sse("delta", { text: "lo" }),
      sse("tool_call", { id: "c1", name: "read_file", arguments: '{"path":"a"}' }),
      sse("usage", { credits: 2 }),
      sse("usage", { credits: "3", usage: { week: 1 } }),
      sse("done", { finishReason: "tool_calls" }),
    );
    expect(reply).toEqual({
      text: "Hello",
      calls: [{ id: "c1", name: "read_file", arguments: '{"path":"a"}' }],
      finish: "tool_calls",
      usage: { credits: "3", usage: { week: 1 } },
    });
    expect(events).toEqual([
      { type: "reasoning", text: "thinking" },
      { type: "delta", text: "Hel" },
      { type: "delta", text: "lo" },
      { type: "usage", usage: { credits: 2 } },
      { type: "usage", usage: { credits: "3", usage: { week: 1 } } },
    ]);
  });

  it.each<[string, string, Partial<Reply>]>([
    ["empty texts", sse("delta", { text: "" }) + sse("reasoning", { text: "" }), { text: "" }],
    ["a text of the wrong type", sse("delta", { text: 5 }), { text: "" }],
    ["data that is not JSON", sse("delta", '{"text":'), { text: "" }],
    ["data that is a string, number, boolean or null", sse("delta", '"x"') + sse("done", "1") + sse("done", "true") + sse("done", "null"), { finish: null }],
    ["an event named message", sse("message", { text: "x", finishReason: "stop" }), { text: "", finish: null }],
    ["an unnamed event", 'data: {"text":"x"}\n\n', { text: "" }],
    ["an unknown event", sse("ping", { text: "x" }), { text: "" }],
    ["done without a reason", sse("done", {}), { finish: "other" }],
    ["done with a reason of the wrong type", sse("done", { finishReason: 1 }), { finish: "other" }],
    ["error without a code", sse("error", { message: "x" }), { errorCode: "generic" }],
    ["the last error code wins and reading goes on", sse("error", { code: "a" }) + sse("error", { code: "b" }) + sse("delta", { text: "after" }), { errorCode: "b", text: "after" }],
  ])("%s", async (_, text, expected) => {
    const { reply } = await collect(text);
    expect(reply).toMatchObject(expected);
  });

  it("reads tool calls: duplicates once, local ids, names and arguments of any type", async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const stamp = (1_700_000_000_000).toString(36);
    const { reply } = await collect(
      sse("tool_call", { name: "glob", arguments: { pattern: "*.ts" } }),
      sse("tool_call", { id: "c2", name: "grep" }),
      sse("tool_call", { id: "c2", name: "other", arguments: "{}" }),
      sse("tool_call", { id: "", arguments: null }),
      sse("tool_call", { id: 7, name: 3, arguments: [1] }),
    );
    expect(reply.calls).toEqual([
      { id: `call_local_1_${stamp}`, name: "glob", arguments: '{"pattern":"*.ts"}' },
      { id: "c2", name: "grep", arguments: "" },
      { id: `call_local_3_${stamp}`, name: "", arguments: "null" },
      { id: `call_local_4_${stamp}`, name: "", arguments: "[1]" },
    ]);
  });

  it("handles the last event of a stream without its closing blank line", async () => {
    const { reply } = await collect('event: delta\ndata: {"text":"a"}\n\nevent: done\r\ndata: {"finishReason":"stop"}');
    expect(reply).toMatchObject({ text: "a", finish: "stop" });
  });

  it("delivers live events before the next chunk is awaited", async () => {
    const order: string[] = [];
    async function* pieces(): AsyncGenerator<string, void, undefined> {
      order.push("chunk 1");
      yield sse("delta", { text: "a" });
      order.push("chunk 2");
      yield sse("delta", { text: "b" });
    }
    await collectReply(pieces(), (event) => order.push(event.type === "delta" ? event.text : event.type), newReply());
    expect(order).toEqual(["chunk 1", "a", "chunk 2", "b"]);
  });

  it("passes a failure on unchanged and keeps what arrived before it", async () => {
    const failure = new AbortedError();
    async function* pieces(): AsyncGenerator<string, void, undefined> {
      yield sse("delta", { text: "partial" }) + 'event: delta\ndata: {"text":"never"}';
      throw failure;
    }
    const reply = newReply();
    await expect(collectReply(pieces(), () => undefined, reply)).rejects.toBe(failure);
    expect(reply).toEqual({ text: "partial", calls: [], finish: null });
  });
});
