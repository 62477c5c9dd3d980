import { describe, expect, it } from "vitest";

import { usageFigures } from "./usageFigures";

describe("the usage meter's figures", () => {
  it("rounds, clamps and keeps a sliver of bar", () => {
    const cases: [unknown, [number, boolean, number] | null][] = [
      [{ percent: 79.5 }, [80, true, 80]],
      [{ percent: 79.4 }, [79, false, 79]],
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
});
