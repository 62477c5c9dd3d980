import { describe, expect, it } from "vitest";

import type { Turn } from "../../engine/turn";
import { reportBody } from "./report";

function turn(prompt: string, ...texts: string[]): Turn {
  return {
    id: "u1",
    prompt,
    startedAt: 0,
    status: "done",
    kind: "normal",
    credits: 0,
    changes: [],
    blocks: [
      { type: "reasoning", id: "r", text: "hidden", startedAt: 0, ms: 1 },
      ...texts.map((text, i) => ({ type: "text" as const, id: `x${i}`, text })),
    ],
  };
}

describe("reportBody", () => {
  it("joins the reply's texts, leaves out blank details and unticked context", () => {
    expect(reportBody(turn("why?", "one", "two"), { reason: "other", details: "  ", includeContext: false })).toEqual({
      reason: "other",
      content: "one\n\ntwo",
    });
  });

  it("sends trimmed details and the prompt when ticked", () => {
    expect(reportBody(turn("why?", "one"), { reason: "harassment", details: " rude ", includeContext: true })).toEqual({
      reason: "harassment",
      details: "rude",
      content: "one",
      context: "why?",
    });
  });

  it("sends no context for a blank prompt, ticked or not", () => {
    expect(reportBody(turn("  ", "one"), { reason: "other", details: "", includeContext: true })).not.toHaveProperty("context");
  });

  it("cuts the reply and the prompt to 20,000 characters", () => {
    const body = reportBody(turn("p".repeat(30_000), "r".repeat(30_000)), { reason: "other", details: "", includeContext: true });
    expect([(body["content"] as string).length, (body["context"] as string).length]).toEqual([20_000, 20_000]);
  });
});
