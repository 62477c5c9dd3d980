import { describe, expect, it } from "vitest";

import { cx } from "./cx";
import { elapsedSeconds } from "./hooks";

describe("small helpers", () => {
  it("cx joins the truthy parts with one blank", () => {
    expect(cx("a", false, null, "c")).toBe("a c");
    expect(cx(undefined, "", "b")).toBe("b");
  });

  it.each([
    [undefined, 5_000, 0],
    [1_000, 500, 0],
    [1_000, 2_999, 1],
    [1_000, 61_000, 60],
  ])("elapsedSeconds(%s, %i) is %i", (startedAt, now, expected) => expect(elapsedSeconds(startedAt, now)).toBe(expected));
});
