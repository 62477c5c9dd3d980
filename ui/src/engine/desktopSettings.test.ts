import { describe, expect, it, vi } from "vitest";

import { applyShellPatch, checkHotkey, hotkeyErrorText, hotkeyFromKeyEvent, keyNameOfCode, loadShellInfo } from "./desktopSettings";
import { engineTestBed } from "./testing/sessionFixtures";
import { appStore } from "./store";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
host.present = true;
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

const press = (code: string, mods: string = "") => ({
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("the recorder", () => {
  it.each([
    ["KeyK", "K"],
    ["Digit7", "7"],
    ["F13", "F13"],
    ["Space", "Space"],
    ["ArrowUp", "ArrowUp"],
    ["Numpad7", "Numpad7"],
    ["IntlBackslash", "IntlBackslash"],
    ["ShiftLeft", null],
    ["MetaRight", null],
    ["", null],
    ["Key-1", null],
  ])("names code %j %j", (code, name) => {
    expect(keyNameOfCode(code)).toBe(name);
  });

  it.each([
    [press("ControlLeft", "c"), null],
    [press("AltRight", "ca"), null],
    [press("KeyK", "cas"), "Ctrl+Alt+Shift+K"],
    [press("KeyK", "mc"), "Super+Ctrl+K"],
    [press("Space", "as"), "Alt+Shift+Space"],
    [press("Escape"), "Escape"],
  ])("turns %j into %j", (event, text) => {
    expect(hotkeyFromKeyEvent(event)).toBe(text);
  });
});

describe("checkHotkey", () => {
  it.each([
    ["Ctrl+Alt+Shift+K", { ok: true, value: "Ctrl+Alt+Shift+K" }],
    [" control + option + space ", { ok: true, value: "Ctrl+Alt+Space" }],
    ["shift+ctrl+f5", { ok: true, value: "Ctrl+Shift+F5" }],
    ["Ctrl+Shift+k", { ok: true, value: "Ctrl+Shift+K" }],
    ["Ctrl+Alt+F1", { ok: true, value: "Ctrl+Alt+F1" }],
    ["Ctrl+Alt+K", { ok: false, error: "altgr" }],
    ["Ctrl+Alt+7", { ok: false, error: "altgr" }],
    ["Ctrl+Alt+Minus", { ok: false, error: "altgr" }],
    ["Super+Ctrl+K", { ok: false, error: "windows_key" }],
    ["Ctrl+Meta+K", { ok: false, error: "windows_key" }],
    ["Alt+Shift+Space", { ok: false, error: "reserved" }],
    ["Ctrl+Shift+Escape", { ok: false, error: "reserved" }],
    ["Ctrl+Alt+Delete", { ok: false, error: "reserved" }],
    ["Alt+Shift+F4", { ok: false, error: "reserved" }],
    ["Ctrl+K", { ok: false, error: "needs_modifiers" }],
    ["Shift+Alt", { ok: false, error: "needs_modifiers" }],
    ["Shift+K+", { ok: false, error: "needs_modifiers" }],
    ["K", { ok: false, error: "needs_modifiers" }],
    ["+", { ok: false, error: "invalid" }],
    ["", { ok: false, error: "invalid" }],
    ["CmdOrCtrl+Alt+K", { ok: false, error: "invalid" }],
    ["Ctrl+Alt+/", { ok: false, error: "invalid" }],
    [`Ctrl+Alt+Shift+${"K".padStart(30, " ")}`, { ok: false, error: "invalid" }],
  ])("%j", (text, result) => {
    expect(checkHotkey(text)).toEqual(result);
  });

  it("names each error by its text, and an unknown word as invalid", () => {
    const translate = (key: string) => (key.startsWith("desktop.errors.in") ? `<${key}>` : key);
    expect(hotkeyErrorText(translate, null)).toBeNull();
    expect(hotkeyErrorText(translate, "in_use")).toBe("<desktop.errors.in_use>");
    expect(hotkeyErrorText(translate, "Veri çok büyük.")).toBe("<desktop.errors.invalid>");
  });
});

describe("the desktop settings", () => {
  const info = (hotkey: string | null) => ({ settings: { hotkey, closeToTray: false, notifications: false, autostart: false }, hotkeyStatus: { error: null } });

  it("stores what the shell answers, and nothing when it cannot answer", async () => {
    host.current.on("shell_settings_get", (call) => call.reply(info("Ctrl+Alt+Space")));
    expect(await loadShellInfo()).toEqual(info("Ctrl+Alt+Space"));
    expect(appStore.getState().shell).toEqual(info("Ctrl+Alt+Space"));
    host.current.on("shell_settings_get", (call) => call.fail("Command shell_settings_get not found"));
    expect(await loadShellInfo()).toBeNull();
    expect(appStore.getState().shell).toEqual(info("Ctrl+Alt+Space"));
  });

  it("stores a taken change, and after a refusal reads back what the shell holds and answers the refusal", async () => {
    host.current.on("shell_settings_set", (call) => call.reply(info("Ctrl+Shift+K")));
    expect(await applyShellPatch({ hotkey: "Ctrl+Shift+K" })).toBeNull();
    expect(appStore.getState().shell).toEqual(info("Ctrl+Shift+K"));
    host.current
      .on("shell_settings_set", (call) => call.fail("autostart: cannot write /x"))
      .on("shell_settings_get", (call) => call.reply({ ...info("Ctrl+Shift+K"), hotkeyStatus: { error: "in_use" } }));
    expect(await applyShellPatch({ autostart: true })).toBe("autostart: cannot write /x");
    expect(host.current.calls.map((call) => call.cmd).slice(-2)).toEqual(["shell_settings_set", "shell_settings_get"]);
    expect(appStore.getState().shell?.["hotkeyStatus"]).toEqual({ error: "in_use" });
  });
});
