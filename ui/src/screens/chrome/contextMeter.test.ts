import { describe, expect, it } from "vitest";

import { contextFigures } from "./contextMeter";

/** `count` messages whose JSON text is `chars` long in all. */
function history(count: number, chars: number) {
  const overhead = JSON.stringify(Array.from({ length: count }, () => ({ c: "" }))).length;
  const each = Math.floor((chars - overhead) / count);
  const messages = Array.from({ length: count }, () => ({ c: "x".repeat(each) }));
  messages[0] = { c: "x".repeat(each + (chars - overhead - each * count)) };
  return messages;
}

describe("the context meter", () => {
  it.each([
    [0, 0, null],
    [10, 150_000, { percent: 25, tokens: 37_500 }],
    [300, 3_000, { percent: 100, tokens: 750 }],
    [1, 12, { percent: 0, tokens: 3 }],
    [10, 1_500_000, { percent: 100, tokens: 375_000 }],
  ])("%i messages of %i characters", (count, chars, expected) => {
    expect(contextFigures(count === 0 ? [] : history(count, chars))).toEqual(expected);
  });
});
