import { afterEach, describe, expect, it, vi } from "vitest";

const shown = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock("./ipc", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./ipc")>();
  const record = (name: string) => () => {
    shown.calls.push(name);
    return Promise.resolve(null);
  };
  return { ...actual, hasHost: () => true, currentWindow: { ...actual.currentWindow, show: record("show"), setFocus: record("focus") } };
});

/** A fresh copy of the module (it reveals once per page), on a page in `visibility` without animation frames. */
async function freshReveal(visibility: DocumentVisibilityState): Promise<() => void> {
  vi.resetModules();
  vi.stubGlobal("document", { visibilityState: visibility });
  shown.calls = [];
  return (await import("./window")).revealWindow;
}

describe("the reveal after the first paint", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("waits for the frames, at most 250 ms, on a visible page", async () => {
    const reveal = await freshReveal("visible");
    vi.useFakeTimers();
    reveal();
    await vi.advanceTimersByTimeAsync(249);
    expect(shown.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shown.calls).toEqual(["show", "focus"]);
  });

  it("shows at once a hidden page, which draws no frames until shown", async () => {
    const reveal = await freshReveal("hidden");
    vi.useFakeTimers();
    reveal();
    reveal();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown.calls).toEqual(["show", "focus"]);
  });
});
