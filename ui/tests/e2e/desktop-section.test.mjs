// The desktop card of the general settings page in Chromium, against the real
// shell commands of `vexlo-driver --serve` on an Xvfb display of its own: the
// hot key is really grabbed there, and another X client can hold a key first.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";

import { repoRoot } from "./harness.mjs";
import { eventuallyEqual, shootAll, startScreens } from "./screens-page.mjs";

function hasXvfb() {
  try {
    execFileSync("sh", ["-c", "command -v Xvfb"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** A new Xvfb on a display it picks itself; resolves with the process and the display name. */
async function startXvfb() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const number = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdio[3] }).once("line", resolve);
    server.once("exit", (code) => reject(new Error(`Xvfb ended early with ${code}`)));
  });
  return { server, display: `:${number.trim()}` };
}

/** Another X client holding `keys` until stopped. */
async function holdKey(display, keys) {
  const child = spawn("/usr/bin/python3", [path.join(repoRoot, "tests", "fixtures", "hold_x_key.py"), keys], { env: { ...process.env, DISPLAY: display }, stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => (line === "held" ? resolve() : reject(new Error(line))));
    child.once("exit", (code) => reject(new Error(`the key holder ended early with ${code}`)));
  });
  return {
    async stop() {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      await exited;
    },
  };
}

const xvfb = hasXvfb();

describe("the desktop settings card", { skip: xvfb ? false : "Xvfb is missing (scripts/bootstrap installs it)" }, () => {
  let x;
  let env;
  let view;

  const card = '[data-card="desktop-settings"]';
  const current = () => view.page.getAttribute("[data-hotkey-current]", "data-hotkey-current");
  const errorText = async () => ((await view.page.$("[data-hotkey-error]")) ? view.page.textContent("[data-hotkey-error]") : null);
  const text = (key, values) => view.probe("text", key, values);
  const startRecording = async () => {
    await view.page.click('[data-action="hotkey-change"]');
    await view.page.waitForSelector("[data-hotkey-recording]");
  };
  const toasts = () => view.page.$$eval("[data-toast]", (els) => els.map((el) => [el.dataset.toast, el.textContent]));

  before(async () => {
    x = await startXvfb();
    env = await startScreens({ env: { DISPLAY: x.display, WAYLAND_DISPLAY: "", XDG_SESSION_TYPE: "x11" } });
    view = await env.open();
    await view.probe("openDialog", { kind: "settings", tab: "general" });
    await view.page.waitForSelector(card);
  });

  after(async () => {
    if (env) {
      const folder = path.join(env.bridge.dir, "config", "autostart");
      if (existsSync(folder)) execFileSync("chattr", ["-i", folder]);
      await env.stop();
    }
    x?.server.kill();
  });

  it("records a combination: modifiers alone wait, the page's refusals keep recording, Escape saves nothing", async () => {
    const before = view.sent("shell_settings_set").length;
    await startRecording();
    for (const key of ["Control", "Alt", "Shift"]) await view.page.keyboard.press(key);
    assert.ok(await view.page.$("[data-hotkey-recording]"));
    assert.equal(await errorText(), null);

    for (const [keys, word] of [
      ["Control+Alt+K", "altgr"],
      ["Meta+Control+K", "windows_key"],
      ["Alt+Shift+Space", "reserved"],
      ["Control+Shift+Escape", "reserved"],
    ]) {
      await view.page.keyboard.press(keys);
      await eventuallyEqual(errorText, await text(`desktop.errors.${word}`), keys);
      assert.ok(await view.page.$("[data-hotkey-recording]"), keys);
    }
    await view.page.keyboard.press("Escape");
    await view.page.waitForSelector("[data-hotkey-recording]", { state: "detached" });
    assert.ok(await view.page.$('[data-dialog="settings"]'), "Escape while recording leaves the dialog open");
    assert.equal(view.sent("shell_settings_set").length, before);

    await startRecording();
    await view.page.keyboard.press("Control+Alt+K");
    await view.page.keyboard.press("Control+Alt+Shift+K");
    await view.page.waitForSelector('[data-hotkey-current="Ctrl+Alt+Shift+K"]');
    assert.equal(await errorText(), null);
    assert.deepEqual(view.sent("shell_settings_set").slice(before).map((c) => c.args.patch), [{ hotkey: "Ctrl+Alt+Shift+K" }]);
    await eventuallyEqual(toasts, [["success", await text("desktop.saved", { key: "Ctrl+Alt+Shift+K" })]], "the saved message");
  });

  it("keeps the previous key when another X client holds the new one", async () => {
    await view.probe("set", { toasts: [] });
    const holder = await holdKey(x.display, "Ctrl+Alt+Shift+J");
    try {
      await startRecording();
      await view.page.keyboard.press("Control+Alt+Shift+J");
      await view.page.waitForSelector("[data-hotkey-error]");
      assert.equal(await errorText(), await text("desktop.errors.in_use"));
      await view.page.waitForSelector('[data-hotkey-current="Ctrl+Alt+Shift+K"]');
      assert.deepEqual(await toasts(), []);
    } finally {
      await holder.stop();
    }
  });

  it("turns the key off and back on to the default, without a toast", async () => {
    await view.probe("set", { toasts: [] });
    await view.page.click('[data-action="hotkey-disable"]');
    await view.page.waitForSelector('[data-hotkey-current=""]');
    assert.equal(await view.page.textContent("[data-hotkey-current]"), await text("desktop.hotkeyOff"));
    assert.equal(await view.page.textContent('[data-action="hotkey-enable"]'), await text("desktop.reset", { key: "Ctrl+Alt+Space" }));
    assert.equal(await errorText(), null);
    assert.deepEqual(await toasts(), []);
    assert.deepEqual(view.sent("shell_settings_set").at(-1).args.patch, { hotkey: "" });

    await view.page.click('[data-action="hotkey-enable"]');
    await view.page.waitForSelector('[data-hotkey-current="Ctrl+Alt+Space"]');
    assert.deepEqual(view.sent("shell_settings_set").at(-1).args.patch, { hotkey: "Ctrl+Alt+Space" });
  });

  it("keeps start at login off when its entry cannot be written, and says why", async () => {
    await view.probe("set", { toasts: [] });
    const folder = path.join(env.bridge.dir, "config", "autostart");
    mkdirSync(folder, { recursive: true });
    execFileSync("chattr", ["+i", folder]);
    await view.page.click('[data-toggle="autostart"] [role="radio"]:first-child');
    await view.page.waitForSelector('[data-toast="error"]');
    const [[, shown]] = await toasts();
    const prefix = (await text("desktop.saveFailed", { e: "" })).trim();
    assert.ok(shown.startsWith(prefix) && shown.length > prefix.length, shown);
    assert.equal(await view.page.getAttribute('[data-toggle="autostart"]', "data-on"), "no");
    execFileSync("chattr", ["-i", folder]);

    // The option already chosen is sent again too.
    const sent = view.sent("shell_settings_set").length;
    await view.page.click('[data-toggle="tray"] [role="radio"][aria-checked="true"]');
    await eventuallyEqual(() => view.sent("shell_settings_set").length, sent + 1, "the repeated choice");
  });

  it("leaves screenshots of the card", async () => {
    await shootAll(view, "desktop-settings", async () => {
      await view.page.$eval(card, (el) => el.scrollIntoView({ block: "center" }));
    });
    await shootAll(view, "desktop-settings-recording", async () => {
      if (!(await view.page.$("[data-hotkey-recording]"))) await startRecording();
      await view.page.keyboard.press("Control+Alt+K");
      await view.page.$eval(card, (el) => el.scrollIntoView({ block: "center" }));
    });
    await view.page.click('[data-action="hotkey-change"]');
    await view.page.waitForSelector("[data-hotkey-error]", { state: "detached" });
  });

  it("says why close to tray does nothing where no tray shows the program", async () => {
    const hint = async () => [
      await view.page.getAttribute("[data-tray-hint]", "data-tray-hint"),
      await view.page.textContent("[data-tray-hint]"),
    ];
    // The driver's shell has no tray: its own answer.
    assert.deepEqual(await hint(), ["desktop.trayMissingHint", await text("desktop.trayMissingHint")]);
    const shell = (trayAvailable, closeToTray) => ({
      settings: { hotkey: "Ctrl+Alt+Space", closeToTray, notifications: false, autostart: false },
      hotkeyStatus: { registered: "Ctrl+Alt+Space", error: null },
      defaultHotkey: "Ctrl+Alt+Space",
      trayAvailable,
    });
    for (const [trayAvailable, closeToTray, key] of [
      [false, true, "desktop.trayMissingHint"],
      [true, true, "desktop.trayOnHint"],
      [true, false, "desktop.trayHint"],
    ]) {
      await view.probe("set", { shell: shell(trayAvailable, closeToTray) });
      await eventuallyEqual(hint, [key, await text(key)], key);
    }
  });

  it("says so where the desktop lets no app grab keys", async () => {
    const settings = { hotkey: null, closeToTray: false, notifications: true, autostart: false };
    await view.probe("set", { shell: { settings, hotkeyStatus: { registered: null, error: "unsupported" }, defaultHotkey: "Ctrl+Alt+Space" } });
    await eventuallyEqual(errorText, await text("desktop.errors.unsupported"));
  });
});
