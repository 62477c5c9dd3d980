import { describe, expect, it } from "vitest";

import { ActivationGate, ARM_DELAY_MS, HeldKeys, isActivationKey } from "./activationGuard";

describe("the activation gate of a card", () => {
  const shownAt = 1_000;
  const gate = (held: string[] = []) => {
    const made = new ActivationGate(new Set(held));
    made.show(shownAt);
    return made;
  };

  it.each([
    ["a click at once", (g: ActivationGate) => g.click(shownAt), false],
    ["a click 300 ms in", (g: ActivationGate) => g.click(shownAt + 300), false],
    ["a click just before the delay", (g: ActivationGate) => g.click(shownAt + ARM_DELAY_MS - 1), false],
    ["a click after the delay", (g: ActivationGate) => g.click(shownAt + ARM_DELAY_MS), true],
    ...[60, 150, 300].map((ms): [string, (g: ActivationGate) => boolean, boolean] => [`Enter ${ms} ms in`, (g) => g.keyDown("Enter", true, false, shownAt + ms), false]),
    ["Enter after the delay", (g: ActivationGate) => g.keyDown("Enter", true, false, shownAt + 600), true],
    ["a repeated Enter after the delay", (g: ActivationGate) => g.keyDown("Enter", true, true, shownAt + 5_000), false],
    ["Tab at once", (g: ActivationGate) => g.keyDown("Tab", false, false, shownAt), true],
    ["a repeated Escape", (g: ActivationGate) => g.keyDown("Escape", false, true, shownAt), true],
  ])("%s: acts %s", (_name, press, acts) => {
    expect(press(gate())).toBe(acts);
  });

  it("ignores a key held when the card appeared until it is released, then takes it again", () => {
    const g = gate(["Enter"]);
    expect(g.keyDown("Enter", true, false, shownAt + 2_000)).toBe(false);
    expect(g.keyUp("Enter", true)).toBe(false);
    expect(g.keyUp("Enter", true)).toBe(true);
    expect(g.keyDown("Enter", true, false, shownAt + 2_100)).toBe(true);
  });

  it("takes nothing while the window is hidden, and counts the delay again once it is back", () => {
    const g = gate();
    g.hide();
    expect(g.click(shownAt + 10_000)).toBe(false);
    g.show(shownAt + 10_000);
    expect(g.click(shownAt + 10_300)).toBe(false);
    expect(g.click(shownAt + 10_500)).toBe(true);
  });
});

describe("activating keys", () => {
  it.each([
    ["Enter", false, true],
    ["Enter", true, true],
    [" ", false, true],
    [" ", true, false],
    ["3", false, true],
    ["3", true, false],
    ["0", false, false],
    ["Escape", false, false],
    ["Tab", false, false],
    ["a", false, false],
  ])("%j in a text field %s: %s", (key, inField, expected) => {
    expect(isActivationKey(key, inField)).toBe(expected);
  });
});

describe("held keys", () => {
  it("tell a press of a key already down from a new one, and forget them when the window loses focus", () => {
    const keys = new HeldKeys();
    const first = {};
    const again = {};
    keys.press("Enter", first);
    keys.press("Enter", again);
    expect([keys.isRepeat(first), keys.isRepeat(again)]).toEqual([false, true]);
    expect([...keys.snapshot()]).toEqual(["Enter"]);
    keys.release("Enter");
    const fresh = {};
    keys.press("Enter", fresh);
    expect(keys.isRepeat(fresh)).toBe(false);
    keys.clear();
    expect(keys.snapshot().size).toBe(0);
  });
});
