import { describe, expect, it, vi } from "vitest";

import type { FakeCall } from "./testing/fakeHost";
import { engineTestBed } from "./testing/sessionFixtures";
import { changeSettings } from "./settings";
import { startEngine } from "./start";
import { appStore } from "./store";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
host.present = true;
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

const refusal = "Yazılamadı: /data/settings.json: Input/output error";
const refusedToasts = () => appStore.getState().toasts.filter((toast) => toast.text.startsWith("toast.settingsSaveFailed"));

describe("the toast of a refused settings save", () => {
  it("shows once for two refusals in a row", async () => {
    host.current.on("settings_write", (call) => call.fail(refusal));
    await changeSettings({ theme: "light" });
    await changeSettings({ showThinking: false });
    expect(host.current.callsOf("settings_write")).toHaveLength(2);
    expect(refusedToasts().map((toast) => [toast.level, toast.text])).toEqual([
      ["error", 'toast.settingsSaveFailed {"folder":"toast.dataFolder","cause":"/data/settings.json: Input/output error"}'],
    ]);
  });

  it("does not show for an older write refused once a later one stored everything", async () => {
    const held: FakeCall[] = [];
    host.current.on("settings_write", (call) => held.push(call));
    const older = changeSettings({ theme: "light" });
    const later = changeSettings({ showThinking: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(held).toHaveLength(2);
    held[1]!.reply(null);
    await later;
    held[0]!.fail(refusal);
    await older;
    expect(held[1]!.args["value"]).toMatchObject({ theme: "light", showThinking: false });
    expect(refusedToasts()).toEqual([]);
  });

  it("does not show when the write gave way to the stored document a new read found", async () => {
    host.current.on("settings_read", (call) => call.fail("Okunamadı: Too many open files"));
    await startEngine();
    host.current.on("settings_read", (call) => call.reply({ theme: "dark", showThinking: false }));
    await changeSettings({ theme: "light" });
    expect(host.current.callsOf("settings_write")).toHaveLength(0);
    expect(appStore.getState().settings).toMatchObject({ theme: "dark", showThinking: false });
    expect(refusedToasts()).toEqual([]);
  });
});

describe("a settings file that cannot be read", () => {
  const damaged = "Okunamadı: /data/settings.json: parse error at line 1, column 2";
  const told = () => appStore.getState().toasts.filter((toast) => toast.text.startsWith("toast.settingsUnread"));

  it("is told once at the start, naming the file once, and not again at each change", async () => {
    host.current.on("settings_read", (call) => call.fail(damaged));
    await startEngine();
    await changeSettings({ lang: "tr" });
    await changeSettings({ theme: "light" });
    expect(host.current.callsOf("settings_write")).toHaveLength(0);
    expect(told().map((toast) => [toast.level, toast.text, toast.action?.label, toast.notice !== undefined])).toEqual([
      ["error", 'toast.settingsUnread {"cause":"/data/settings.json: parse error at line 1, column 2"}', "toast.settingsPutAside", true],
    ]);
    expect(refusedToasts()).toEqual([]);
    // Past an error toast's time it is still there.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(told()).toHaveLength(1);
  });

  it("offers the way out in the message: the file goes aside, the message with it, and changes are saved", async () => {
    host.current.on("settings_read", (call) => call.fail(damaged));
    host.current.on("document_set_aside", (call) => {
      host.current.on("settings_read", (read) => read.reply(null));
      call.reply("/data/settings.json.invalid-1700000000");
    });
    await startEngine();
    told()[0]!.action!.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.current.callsOf("document_set_aside").map((call) => call.args)).toEqual([{ document: "settings" }]);
    expect(told()).toEqual([]);
    expect(appStore.getState().toasts.map((toast) => toast.text)).toContain(
      'toast.settingsSetAside {"path":"/data/settings.json.invalid-1700000000"}',
    );
    await changeSettings({ theme: "light" });
    expect(host.current.callsOf("settings_write")).toHaveLength(1);
  });

  it("is not told for a file that reads", async () => {
    host.current.on("settings_read", (call) => call.reply({ theme: "dark" }));
    await startEngine();
    expect(told()).toEqual([]);
  });
});
