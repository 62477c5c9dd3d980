import { describe, expect, it } from "vitest";

import { SseParser, type SseEvent } from "./sse";

function parse(chunks: string[]): SseEvent[] {
  const parser = new SseParser();
  const events: SseEvent[] = [];
  for (const chunk of chunks) events.push(...parser.push(chunk));
  events.push(...parser.flush());
  return events;
}

const ev = (event: string, data: string): SseEvent => ({ event, data });

describe("SseParser", () => {
  it.each<[string, string[], SseEvent[]]>([
    ["LF line ends", ['event: delta\ndata: {"text":"a"}\n\n'], [ev("delta", '{"text":"a"}')]],
    ["CRLF line ends", ["event: delta\r\ndata: x\r\n\r\n"], [ev("delta", "x")]],
    ["CR line ends", ["event: delta\rdata: x\r\r"], [ev("delta", "x")]],
    ["mixed line ends", ["data: a\r\ndata: b\rdata: c\n\r\n"], [ev("message", "a\nb\nc")]],
    ["a CR at the end of a chunk and its LF in the next", ["data: one\r", "\ndata: two\n\n"], [ev("message", "one\ntwo")]],
    ["a CR at the end of a chunk, the next without LF", ["data: one\r", "data: two\n\n"], [ev("message", "one\ntwo")]],
    ["a CR that ends an event across chunks", ["data: one\r\r", "\ndata: two\r\n\r\n"], [ev("message", "one"), ev("message", "two")]],
    ["an empty chunk between CR and LF", ["data: one\r", "", "\ndata: two\n\n"], [ev("message", "one\ntwo")]],
    ["a line split in the middle", ["da", "ta: hel", "lo\n", "\n"], [ev("message", "hello")]],
    ["a value without a space", ["data:x\n\n"], [ev("message", "x")]],
    ["a value with two spaces keeps one", ["data:  x\n\n"], [ev("message", " x")]],
    ["a data line without colon is an empty value", ["data\ndata\n\n"], [ev("message", "\n")]],
    ["an event without data yields nothing and its name does not carry over", ["event: usage\n\ndata: 1\n\n"], [ev("message", "1")]],
    ["the last event name wins", ["event: a\nevent: b\ndata: 1\n\n"], [ev("b", "1")]],
    ["comments anywhere change nothing", [": hi\nevent: delta\n: mid\ndata: 1\n:\n\n: end\n"], [ev("delta", "1")]],
    ["id, retry and unknown fields are ignored", ["id: 7\nretry: 10\nfoo: bar\ndata: 1\n\n"], [ev("message", "1")]],
    ["an event without its closing blank line", ["event: done\ndata: {}\n"], [ev("done", "{}")]],
    ["an event without its last line end", ["event: done\ndata: {}"], [ev("done", "{}")]],
    ["a lone CR at the very end", ["data: z\r"], [ev("message", "z")]],
    ["several events in one chunk", ["data: 1\n\ndata: 2\n\n"], [ev("message", "1"), ev("message", "2")]],
    ["nothing at all", [], []],
  ])("%s", (_, chunks, expected) => {
    expect(parse(chunks)).toEqual(expected);
  });

  it("returns events as soon as the chunk that completes them arrives", () => {
    const parser = new SseParser();
    expect(parser.push("data: 1\n")).toEqual([]);
    expect(parser.push("\ndata: 2")).toEqual([ev("message", "1")]);
    expect(parser.flush()).toEqual([ev("message", "2")]);
    expect(parser.flush()).toEqual([]);
  });

  it("reads one large chunk of many events with mixed line ends", () => {
    const ends = ["\n", "\r", "\r\n"];
    let text = "";
    for (let i = 0; i < 3_000; i += 1) text += `data: ${i}${ends[i % 3]}${ends[(i + 1) % 3]}`;
    const events = parse([text]);
    expect(events).toHaveLength(3_000);
    expect(events[2_999]).toEqual(ev("message", "2999"));
  });

  it("gives the same events however the text is split", () => {
    const text = 'event: delta\r\ndata: {"text":"é😀"}\r\n\r\n: c\rdata: a\rdata: b\n\nevent: done\ndata: {}\r\n';
    const whole = parse([text]);
    for (let size = 1; size <= 5; size += 1) {
      const chunks: string[] = [];
      for (let at = 0; at < text.length; at += size) chunks.push(text.slice(at, at + size));
      expect(parse(chunks)).toEqual(whole);
    }
    expect(whole).toEqual([ev("delta", '{"text":"é😀"}'), ev("message", "a\nb"), ev("done", "{}")]);
  });
});
