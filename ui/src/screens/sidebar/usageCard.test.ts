import { describe, expect, it } from "vitest";

import { usageCard } from "./usageCard";

describe("the sidebar's usage card", () => {
  it.each([
    [79.5, 80, true, 80],
    [79.4, 79, false, 79],
    [0, 0, false, 2],
    [1.4, 1, false, 2],
    [150, 100, true, 100],
    [-5, 0, false, 2],
    ["50", 0, false, 2],
  ])("percent %j shows %i (high: %s) with a %i %% bar", (percent, shown, high, bar) => {
    expect(usageCard({ percent })).toMatchObject({ percent: shown, high, bar });
  });

  it("reads the reset time, the plan and the verification flag, and nothing without figures", () => {
    expect(usageCard({ percent: 10, resetsAt: "2026-12-14T00:00:00Z", planKey: "pro", verificationRequired: true })).toEqual({
      percent: 10,
      high: false,
      bar: 10,
      resetsAt: "2026-12-14T00:00:00Z",
      planKey: "pro",
      verificationRequired: true,
    });
    expect(usageCard({ percent: 10, planKey: "", verificationRequired: "yes" })).toMatchObject({ planKey: null, verificationRequired: false, resetsAt: null });
    expect(usageCard(null)).toBeNull();
    expect(usageCard([1])).toBeNull();
  });

});
