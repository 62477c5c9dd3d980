import { describe, expect, it, vi } from "vitest";

import type { FakeCall } from "./testing/fakeHost";
import { engineTestBed, makeDoc, makeRun, makeTurn } from "./testing/sessionFixtures";
import { appStore } from "./store";
import { sentSave } from "./persistence/saving";
import {
  automaticUpdateCheck,
  cancelUpdateDownload,
  checkForUpdates,
  closeUpdateDialog,
  installUpdate,
  openUpdateDialog,
  patchInstall,
  resetUpdateClient,
  startUpdateChecks,
} from "./updateClient";
import { initialUpdateState, type UpdateInfo } from "./updateState";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

const found: UpdateInfo = { available: true, currentVersion: "0.4.0", version: "0.5.0", notes: "Fixes.", date: null, canInstall: false };
const none: UpdateInfo = { ...found, available: false, version: null, notes: null };

const update = () => appStore.getState().update;
const settle = () => vi.advanceTimersByTimeAsync(0);

/** Calls of `cmd` wait here until the test answers them. */
function hold(cmd: string): FakeCall[] {
  const held: FakeCall[] = [];
  host.current.on(cmd, (call) => held.push(call));
  return held;
}

function withRelease(): void {
  resetUpdateClient();
  appStore.setState({ update: { ...initialUpdateState(), check: "available", info: found } });
}

describe("the update check", () => {
  it.each([
    ["a release", found, "available", found],
    ["nothing newer", none, "upToDate", null],
  ] as const)("a manual check that finds %s", async (_name, reply, check, info) => {
    resetUpdateClient();
    vi.setSystemTime(1_750_000_000_000);
    host.current.on("update_check", (call) => call.reply(reply));
    patchInstall({ phase: "error", error: "network" });
    await checkForUpdates(true);
    expect(update()).toEqual({ check, info, checkError: null, install: initialUpdateState().install });
    expect(appStore.getState().settings.updateCheckedAt).toBe(1_750_000_000_000);
    expect(host.current.callsOf("settings_write")[0]!.args["value"]).toMatchObject({ updateCheckedAt: 1_750_000_000_000 });
  });

  it.each([
    [{ code: "unavailable", message: "Could not fetch a valid release JSON from the remote" }, "unavailable"],
    ["a plain text", "generic"],
  ])("a manual check rejected with %j shows %s", async (value, code) => {
    resetUpdateClient();
    host.current.on("update_check", (call) => call.fail(value));
    await checkForUpdates(true);
    expect(update()).toMatchObject({ check: "error", checkError: code, info: null });
    expect(appStore.getState().settings.updateCheckedAt).toBeNull();
  });

  it.each([
    ["with a release found before", true, "available"],
    ["with nothing found before", false, "idle"],
  ])("a manual call joins a running automatic check; its failure stays silent (%s)", async (_name, known, after) => {
    resetUpdateClient();
    if (known) appStore.setState({ update: { ...update(), check: "available", info: found } });
    const held = hold("update_check");
    const automatic = checkForUpdates(false);
    await settle();
    expect(update().check).toBe(known ? "available" : "idle");
    const manual = checkForUpdates(true);
    expect(manual).toBe(automatic);
    expect(update()).toMatchObject({ check: "checking", checkError: null });
    held[0]!.fail({ code: "network", message: "offline" });
    await manual;
    expect(host.current.callsOf("update_check")).toHaveLength(1);
    expect(update()).toMatchObject({ check: after, checkError: null });
  });

  it("an automatic failure leaves any other state alone", async () => {
    resetUpdateClient();
    appStore.setState({ update: { ...update(), check: "upToDate" } });
    host.current.on("update_check", (call) => call.fail({ code: "network" }));
    await checkForUpdates(false);
    expect(update().check).toBe("upToDate");
  });

  it("nothing happens while a download runs; a check that ends meanwhile leaves the install alone", async () => {
    withRelease();
    patchInstall({ phase: "downloading", downloaded: 10, total: 100 });
    await checkForUpdates(true);
    expect(host.current.callsOf("update_check")).toHaveLength(0);
    expect(update().check).toBe("available");

    patchInstall({ phase: "idle" });
    const held = hold("update_check");
    const running = checkForUpdates(false);
    await settle();
    patchInstall({ phase: "downloading" });
    held[0]!.reply(none);
    await running;
    expect(update()).toMatchObject({ check: "upToDate", info: null, install: { phase: "downloading", downloaded: 10, total: 100 } });
  });

  it("checks 4 s after start and then every 6 hours, once per page", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    resetUpdateClient();
    host.current.on("update_check", (call) => call.reply(none));
    startUpdateChecks();
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(3_999);
    expect(host.current.callsOf("update_check")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.current.callsOf("update_check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(21_600_000 - 4_001);
    expect(host.current.callsOf("update_check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.current.callsOf("update_check")).toHaveLength(2);
    vi.clearAllTimers();
  });

  it("waits with an automatic check until a restore sent before it has ended", async () => {
    resetUpdateClient();
    host.current.on("update_check", (call) => call.reply(none));
    let ended!: () => void;
    void sentSave(new Promise<void>((resolve) => (ended = resolve)));
    const checking = automaticUpdateCheck();
    await settle();
    expect(host.current.callsOf("update_check")).toHaveLength(0);
    ended();
    await checking;
    expect(host.current.callsOf("update_check")).toHaveLength(1);
  });
});

describe("the install flow", () => {
  it("follows the download's messages to the verified answer", async () => {
    withRelease();
    const held = hold("update_install");
    const installing = installUpdate();
    expect(update().install).toEqual({ phase: "downloading", downloaded: 0, total: null, error: null });
    await settle();
    const call = held[0]!;
    call.send("onEvent", { kind: "started", total: 1_000 });
    expect(update().install).toMatchObject({ downloaded: 0, total: 1_000 });
    call.send("onEvent", { kind: "progress", downloaded: 370, total: 1_000 });
    expect(update().install).toMatchObject({ phase: "downloading", downloaded: 370, total: 1_000 });
    call.send("onEvent", { kind: "verified" });
    expect(update().install.phase).toBe("downloading");
    call.reply("verified");
    await installing;
    expect(update().install).toEqual({ phase: "verified", downloaded: 370, total: 1_000, error: null });
  });

  it.each([
    ["cancelled", { phase: "idle", downloaded: 0, total: null, error: null }],
    ["installing", { phase: "installing", downloaded: 5, total: 10, error: null }],
  ])("the answer %s", async (answer, install) => {
    withRelease();
    host.current.on("update_install", (call) => {
      call.send("onEvent", { kind: "progress", downloaded: 5, total: 10 });
      call.reply(answer);
    });
    await installUpdate();
    expect(update().install).toEqual(install);
  });

  it.each([
    [{ code: "signature", message: "The signature does not verify" }, "signature"],
    ["not an error value", "generic"],
  ])("a rejection %j ends in the error phase %s", async (value, code) => {
    withRelease();
    host.current.on("update_install", (call) => call.fail(value));
    await installUpdate();
    expect(update().install).toMatchObject({ phase: "error", error: code });
  });

  it("installing message switches to the installing phase", async () => {
    withRelease();
    const held = hold("update_install");
    void installUpdate();
    await settle();
    held[0]!.send("onEvent", { kind: "installing" });
    expect(update().install.phase).toBe("installing");
  });

  it("does nothing without a release or while busy", async () => {
    resetUpdateClient();
    await installUpdate();
    withRelease();
    patchInstall({ phase: "downloading" });
    await installUpdate(true);
    expect(host.current.callsOf("update_install")).toHaveLength(0);
  });

  it("asks first while a run is active; the forced install stops the run and saves before downloading", async () => {
    withRelease();
    const doc = makeDoc({ id: "s1", turns: [makeTurn()] });
    appStore.setState({ session: doc, run: { ...makeRun(doc), queue: ["next"] } });
    await installUpdate();
    expect(update().install.phase).toBe("confirm");
    expect(host.current.calls).toHaveLength(0);

    closeUpdateDialog();
    expect(update().install.phase).toBe("idle");
    expect(appStore.getState().run!.queue).toEqual(["next"]);

    host.current.on("update_install", (call) => call.reply("verified"));
    await installUpdate(true);
    expect(appStore.getState().run!.queue).toEqual([]);
    const commands = host.current.calls.map((call) => call.cmd);
    expect(commands.indexOf("session_save")).toBeGreaterThanOrEqual(0);
    expect(commands.indexOf("session_save")).toBeLessThan(commands.indexOf("update_install"));
    expect(update().install.phase).toBe("verified");
  });

  it("cancel asks the native side only; a failed request is ignored", async () => {
    withRelease();
    host.current.on("update_cancel", (call) => call.fail("gone"));
    cancelUpdateDownload();
    await settle();
    expect(host.current.callsOf("update_cancel")).toHaveLength(1);
  });

  it("opening the dialog resets a confirmation or an error; closing resets a confirmation", () => {
    withRelease();
    for (const phase of ["confirm", "error"] as const) {
      patchInstall({ phase, error: phase === "error" ? "signature" : null });
      openUpdateDialog();
      expect(update().install).toMatchObject({ phase: "idle", error: null });
      expect(appStore.getState().dialog).toEqual({ kind: "update" });
    }
    patchInstall({ phase: "verified" });
    closeUpdateDialog();
    expect(update().install.phase).toBe("verified");
    expect(appStore.getState().dialog).toBeNull();
  });
});
