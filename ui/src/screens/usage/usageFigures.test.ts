import { describe, expect, it } from "vitest";

import { usageFigures } from "./usageFigures";

describe("the usage meter's figures", () => {
  it("rounds, clamps and keeps a sliver of bar", () => {
    const cases: [unknown, [number, boolean, number] | null][] = [
      [{ percent: 79.5 }, [80, true, 80]],
      [{ percent: 79.4 }, [79, false, 79]],
      [{ percent: 1.4 }, [1, false, 2]],
      [{ percent: 0 }, [0, false, 2]],
      [{ percent: 120 }, [100, true, 100]],
      [{ percent: -5 }, [0, false, 2]],
      [{ percent: "50" }, [0, false, 2]],
      [{}, [0, false, 2]],
      [null, null],
    ];
    for (const [usage, figures] of cases) {
      const read = usageFigures(usage as never);
      expect(read && [read.percent, read.high, read.fill]).toEqual(figures);
    }
    expect(usageFigures({ percent: 1, planKey: "" })?.planKey).toBeNull();
  });

  it("reads the counts, the reset time, the plan and the verification flag", () => {
    expect(usageFigures({ percent: 10, used: 3, limit: 30, resetsAt: "2026-12-14T00:00:00Z", planKey: "pro", verificationRequired: true })).toEqual({
      percent: 10,
      high: false,
      fill: 10,
      used: 3,
      limit: 30,
      resetsAt: "2026-12-14T00:00:00Z",
      planKey: "pro",
      verificationRequired: true,
    });
    expect(usageFigures({ percent: 10, resetsAt: 1_800_000_000_000 })?.resetsAt).toBe(1_800_000_000_000);
    expect(usageFigures({ percent: 10, used: "3", resetsAt: true, verificationRequired: "yes" })).toMatchObject({
      used: null,
      resetsAt: null,
      verificationRequired: false,
    });
    expect(usageFigures([1] as never)).toBeNull();
  });
});
