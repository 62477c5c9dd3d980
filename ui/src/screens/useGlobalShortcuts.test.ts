import { beforeEach, describe, expect, it, vi } from "vitest";

import * as sessions from "../engine/persistence/sessions";
import { makeDoc, makeRun, resetEngineState } from "../engine/testing/sessionFixtures";
import { appStore } from "../engine/store";
import { runShortcut, shortcutFor, type ShortcutAction } from "./useGlobalShortcuts";

const press = (key: string, mods: string = "") => ({
  key,
  ctrlKey: mods.includes("c"),
  metaKey: mods.includes("m"),
  shiftKey: mods.includes("s"),
});

beforeEach(() => resetEngineState());

describe("global shortcuts", () => {
  it("pick the first matching entry of the table, some only while signed in", () => {
    const shown = makeDoc({ id: "shown" });
    const cases: [ReturnType<typeof press>, ShortcutAction | null, ShortcutAction | null][] = [
      // key, signed in, signed out
      [press("D", "cs"), "developerSettings", "developerSettings"],
      [press("d", "ms"), "developerSettings", "developerSettings"],
      [press("d", "c"), null, null],
      [press(",", "c"), "settings", "settings"],
      [press("K", "cs"), "togglePalette", "togglePalette"],
      [press("k", "m"), "togglePalette", "togglePalette"],
      [press("k"), null, null],
      [press("N", "cs"), "newSession", null],
      [press("1", "c"), "chatMode", null],
      [press("2", "m"), "codeMode", null],
      [press("l", "c"), "focusComposer", null],
      [press("x", "c"), null, null],
    ];
    appStore.setState({ session: shown });
    for (const [key, signedIn, signedOut] of cases) {
      appStore.setState({ authed: true });
      expect(shortcutFor(key, appStore.getState()), `${key.key} signed in`).toBe(signedIn);
      appStore.setState({ authed: false });
      expect(shortcutFor(key, appStore.getState()), `${key.key} signed out`).toBe(signedOut);
    }
  });

  it("stop only the run of the shown session, and only without a dialog", () => {
    const shown = makeDoc({ id: "shown" });
    appStore.setState({ session: shown });
    const escape = press("Escape");
    expect(shortcutFor(escape, appStore.getState())).toBeNull();
    appStore.setState({ run: makeRun(makeDoc({ id: "other" })) });
    expect(shortcutFor(escape, appStore.getState())).toBeNull();
    appStore.setState({ run: makeRun(shown) });
    expect(shortcutFor(escape, appStore.getState())).toBe("stopRun");
    appStore.setState({ dialog: { kind: "settings", tab: "general" } });
    expect(shortcutFor(escape, appStore.getState())).toBeNull();
  });

  it("act on the store and through run control", () => {
    const calls: string[] = [];
    vi.spyOn(sessions, "switchMode").mockImplementation((mode) => void calls.push(mode));
    appStore.setState({ dialog: { kind: "settings", tab: "general" } });
    runShortcut("togglePalette");
    expect(appStore.getState().dialog).toEqual({ kind: "palette" });
    runShortcut("togglePalette");
    expect(appStore.getState().dialog).toBeNull();
    runShortcut("developerSettings");
    expect(appStore.getState().dialog).toEqual({ kind: "settings", tab: "developer" });
    const before = appStore.getState().session.id;
    appStore.setState({ screen: "characters" });
    runShortcut("newSession");
    expect(appStore.getState().session.id).not.toBe(before);
    expect(appStore.getState().screen).toBe("conversation");
    runShortcut("chatMode");
    runShortcut("codeMode");
    expect(calls).toEqual(["chat", "code"]);
    const denied: unknown[] = [];
    appStore.setState({
      run: makeRun(appStore.getState().session, { queue: ["next"], pendingApproval: { resolve: (d: unknown) => denied.push(d) } }),
    });
    runShortcut("stopRun");
    expect(appStore.getState().run).toMatchObject({ queue: [], pendingApproval: null });
    expect(denied).toEqual([{ kind: "deny", reason: "stopped" }]);
  });
});
