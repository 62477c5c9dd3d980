import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { chunkLoad, RETRY_DELAYS_MS } from "./chunkLoad";

/** A load that fails its first `failures` calls and then resolves with "chunk"; `calls` are the times of its calls. */
function flaky(failures: number) {
  const calls: number[] = [];
  const load = () => {
    calls.push(Date.now());
    return calls.length <= failures ? Promise.reject(new Error(`fetch ${calls.length} failed`)) : Promise.resolve("chunk");
  };
  return { load, calls };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a chunk's load", () => {
  it("tries again after 0.5, 1 and 2 s, never sooner, and fails after the fourth try", async () => {
    expect(RETRY_DELAYS_MS).toEqual([500, 1_000, 2_000]);
    // failures before the load comes in -> when each try starts, and the state at the end
    const cases: [number, number[], "ready" | "failed"][] = [
      [0, [0], "ready"],
      [1, [0, 500], "ready"],
      [2, [0, 500, 1_500], "ready"],
      [3, [0, 500, 1_500, 3_500], "ready"],
      [4, [0, 500, 1_500, 3_500], "failed"],
    ];
    for (const [failures, starts, end] of cases) {
      vi.setSystemTime(0);
      const { load, calls } = flaky(failures);
      const chunk = chunkLoad(load);
      const outcome = chunk.start().then(
        (value) => value,
        (error: unknown) => error,
      );
      for (const at of starts.slice(1)) {
        // One millisecond short of each pause no new try has started.
        await vi.advanceTimersByTimeAsync(at - 1 - Date.now());
        expect(calls.length, `${failures} failures at ${Date.now()} ms`).toBe(starts.indexOf(at));
        expect(chunk.state().status).toBe("loading");
        await vi.advanceTimersByTimeAsync(1);
      }
      await vi.advanceTimersByTimeAsync(0);
      expect(calls, `${failures} failures`).toEqual(starts);
      expect(chunk.state().status, `${failures} failures`).toBe(end);
      if (end === "ready") expect(await outcome).toBe("chunk");
      else expect(String(await outcome)).toBe("Error: fetch 4 failed");
      // Nothing more is tried later on its own.
      await vi.advanceTimersByTimeAsync(10_000);
      expect(calls.length).toBe(starts.length);
    }
  });

  it("starts a new round when asked again after failing, shares a round under way, and loads once in", async () => {
    const { load, calls } = flaky(5);
    const chunk = chunkLoad(load);
    const seen: string[] = [];
    chunk.subscribe(() => seen.push(chunk.state().status));
    const first = chunk.start();
    expect(chunk.start()).toBe(first);
    await expect(Promise.all([first, vi.advanceTimersByTimeAsync(3_500)])).rejects.toThrow("fetch 4 failed");
    expect(calls.length).toBe(4);
    const failed = chunk.state();
    expect(chunk.state()).toBe(failed);

    const second = chunk.start();
    expect(chunk.state().status).toBe("loading");
    await vi.advanceTimersByTimeAsync(500);
    expect(await second).toBe("chunk");
    expect(calls.length).toBe(6);
    expect(await chunk.start()).toBe("chunk");
    expect(calls.length).toBe(6);
    expect(seen).toEqual(["loading", "failed", "loading", "ready"]);
  });
});
