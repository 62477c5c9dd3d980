import { describe, expect, it, vi } from "vitest";

import type { FakeCall } from "./fakeHost";
import { engineTestBed } from "./sessionFixtures";
import { changeSettings } from "./settings";
import { startEngine } from "./start";
import { appStore } from "./store";
import { testHost as host } from "./testIpc";

vi.mock("./ipc", () => import("./testIpc"));
host.present = true;
vi.mock("../i18n", () => import("./keyTexts"));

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
