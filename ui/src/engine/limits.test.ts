import { describe, expect, it } from "vitest";

import { engineLimits, requestLimits, trimChatHistory } from "./limits";
import type { ModelMessage } from "./messages";
import { cutUnits } from "./text";

const user = (content: string): ModelMessage => ({ role: "user", content });
const assistant = (content: string): ModelMessage => ({ role: "assistant", content });

describe("limits", () => {
  it("has the engine and request limits", () => {
    expect(engineLimits).toEqual({ maxMessages: 400, maxSerializedChars: 1_500_000, maxContextChars: 24_000, maxTools: 40 });
    expect(requestLimits).toEqual({
      maxMessageChars: 32_000,
      maxAssistantMessageChars: 64_000,
      maxRequestMessages: 200,
      maxRequestChars: 400_000,
    });
  });
});

describe("cutUnits", () => {
  it.each([
    ["abc", 5, "abc"],
    ["abc", 2, "ab"],
    ["abc", 0, ""],
    ["a😀b", 2, "a"],
    ["a😀b", 3, "a😀"],
    ["😀", 1, ""],
    ["é", 1, "é"],
  ])("%s cut to %d is %s", (text, units, expected) => {
    expect(cutUnits(text, units)).toBe(expected);
  });
});

describe("trimChatHistory", () => {
  it("takes the newest 200 of 251 alternating messages and drops a leading assistant message", () => {
    const history = Array.from({ length: 251 }, (_, i) => (i % 2 === 0 ? user(`u${i}`) : assistant(`a${i}`)));
    const trimmed = trimChatHistory(history);
    expect(trimmed).toHaveLength(199);
    expect(trimmed[0]).toEqual({ role: "user", content: "u52" });
    expect(trimmed.at(-1)).toEqual({ role: "user", content: "u250" });
  });

  it("cuts a user message to 32,000 and an assistant message to 64,000 characters", () => {
    const trimmed = trimChatHistory([user("u".repeat(100_000)), assistant("a".repeat(100_000)), user("x".repeat(100_000))]);
    expect(trimmed.map((m) => [m.role, m.content.length])).toEqual([
      ["user", 32_000],
      ["assistant", 64_000],
      ["user", 32_000],
    ]);
    expect(trimChatHistory([user("y".repeat(100_000))])).toEqual([{ role: "user", content: "y".repeat(32_000) }]);
  });

  it("never splits a surrogate pair at the cut", () => {
    const text = "a".repeat(31_999) + "😀" + "b";
    const [only] = trimChatHistory([user(text)]);
    expect(only!.content).toBe("a".repeat(31_999));
  });

  it("drops blank messages and keeps only role and content", () => {
    const history: ModelMessage[] = [
      user("  \n\t"),
      { role: "assistant", content: "hi", toolCalls: [{ id: "c", name: "glob", arguments: "{}" }] },
      user("\u00a0\u2003"),
      user("question"),
    ];
    expect(trimChatHistory(history)).toEqual([{ role: "user", content: "question" }]);
    expect(trimChatHistory([user(" "), assistant("")])).toEqual([]);
  });

  it("stops at the first message that would pass 400,000 characters", () => {
    const history = [
      user("a".repeat(10)),
      assistant("b".repeat(64_000)),
      ...Array.from({ length: 11 }, (_, i) => (i % 2 === 0 ? user("c".repeat(32_000)) : assistant("d".repeat(32_000)))),
    ];
    // 11 × 32,000 = 352,000; the next older (64,000) would pass the limit, the 10 before it are not reached.
    const trimmed = trimChatHistory(history);
    expect(trimmed).toHaveLength(11);
    expect(trimmed.reduce((sum, m) => sum + m.content.length, 0)).toBe(352_000);
  });

  it("always takes the newest message and keeps a lone assistant message", () => {
    expect(trimChatHistory([assistant("only")])).toEqual([{ role: "assistant", content: "only" }]);
    expect(trimChatHistory([assistant("x"), assistant("y")])).toEqual([{ role: "assistant", content: "y" }]);
  });
});
