import { describe, expect, it } from "vitest";

import { usageWarningPercent } from "./ComposerNotices";

describe("usageWarningPercent", () => {
  it.each([
    [79.4, null],
    [79.6, 80],
    [99.4, 99],
    [99.6, null],
    [100, null],
    [Number.NaN, null],
  ])("%d % warns with %j", (percent, expected) => {
    expect(usageWarningPercent({ percent })).toBe(expected);
  });

  it("reads nothing else", () => {
    expect([usageWarningPercent(null), usageWarningPercent({ percent: "85" }), usageWarningPercent([85])]).toEqual([null, null, null]);
  });
});
