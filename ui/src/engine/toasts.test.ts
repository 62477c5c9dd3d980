import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createAppStore } from "./store";
import { closeToast, dismissToast, openDialog, showNotice, showToast } from "./toasts";

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps the newest four; a pushed-out toast's timer later removes nothing", () => {
    const store = createAppStore();
    const ids = ["a", "b", "c", "d", "e"].map((text) => showToast("info", text, undefined, store));
    expect(store.getState().toasts.map((t) => t.text)).toEqual(["b", "c", "d", "e"]);
    expect(ids.every((id) => /^t[0-9a-f]{16}$/.test(id))).toBe(true);
    vi.advanceTimersByTime(4_499);
    expect(store.getState().toasts).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toEqual([]);
  });

  it.each([
    ["error", 9_000],
    ["warn", 4_500],
    ["success", 4_500],
    ["info", 4_500],
  ] as const)("a %s toast stays %i ms", (level, ms) => {
    const store = createAppStore();
    showToast(level, "x", undefined, store);
    vi.advanceTimersByTime(ms - 1);
    expect(store.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toHaveLength(0);
  });

  it("closing removes at once and leaves other toasts; its timer then finds nothing", () => {
    const store = createAppStore();
    const first = showToast("error", "first", undefined, store);
    vi.advanceTimersByTime(1_000);
    showToast("success", "second", { label: "Undo", run: () => {} }, store);
    dismissToast(first, store);
    dismissToast(first, store);
    expect(store.getState().toasts.map((t) => [t.text, t.action?.label])).toEqual([["second", "Undo"]]);
    vi.advanceTimersByTime(9_000);
    expect(store.getState().toasts).toEqual([]);
  });
});

describe("a notice", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stays until the user closes it, is never pushed out by newer toasts, and hears the close alone", () => {
    const store = createAppStore();
    const closed = vi.fn();
    const id = showNotice("warn", "cut", { closed }, undefined, store);
    for (const text of ["a", "b", "c", "d", "e"]) showToast("info", text, undefined, store);
    expect(store.getState().toasts.map((t) => t.text)).toEqual(["cut", "c", "d", "e"]);
    vi.advanceTimersByTime(60_000);
    expect(store.getState().toasts.map((t) => t.text)).toEqual(["cut"]);
    dismissToast("other", store);
    expect(closed).not.toHaveBeenCalled();
    closeToast(id, store);
    expect(store.getState().toasts).toEqual([]);
    expect(closed).toHaveBeenCalledTimes(1);
  });
});

describe("the dialog slot", () => {
  it("holds one dialog: opening another replaces it, null closes", () => {
    const store = createAppStore();
    openDialog({ kind: "settings", tab: "general" }, store);
    openDialog({ kind: "help" }, store);
    expect(store.getState().dialog).toEqual({ kind: "help" });
    openDialog(null, store);
    expect(store.getState().dialog).toBeNull();
  });
});
