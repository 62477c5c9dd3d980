// Shared by the browser tests of the account, plan, checkout, usage, data and
// verification screens: the fake service, the bridge with scripted file
// dialogs, Chromium showing the probe's copy of the page (with Playwright's
// clock where a test needs it), the commands the page sent, screenshots.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildProbe, dataDir, eventuallyEqual, launchBrowser, recordCommands, repoRoot, screenshot, startBridge, startFakeService } from "./harness.mjs";

export { eventuallyEqual as eventually };

export const shots = path.join(repoRoot, "build", "screenshots");

/** The id the fake service gives an account, and the user's bucket prefix made from it. */
export function userOf(email) {
  const id = `usr-${createHash("sha256").update(email).digest("hex").slice(0, 16)}`;
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i += 1) hash = Math.imul(hash ^ id.charCodeAt(i), 16777619) >>> 0;
  return { id, prefix: `u${hash.toString(16).padStart(8, "0")}-` };
}

/** Data-folder files of stored chats of one bucket: each document and the bucket's index. */
export function storedChats(bucket, chats) {
  const files = {};
  const index = [];
  for (const { id, title, mode = "chat", turns = 1, updatedAt = Date.UTC(2026, 0, 5) } of chats) {
    const list = Array.from({ length: turns }, (_, n) => ({
      id: `u${id}${n}`,
      prompt: `question ${n} in ${title}`,
      startedAt: updatedAt,
      endedAt: updatedAt,
      status: "done",
      kind: "normal",
      credits: 0,
      changes: [],
      blocks: [{ id: `b${n}`, type: "text", text: `answer ${n} in ${title}` }],
    }));
    const doc = { id, mode, title, createdAt: updatedAt, updatedAt, turns: list, api: [], todos: [], pendingNotes: [], persona: null, pinnedAt: null };
    files[path.join("sessions", bucket, `${id}.json`)] = JSON.stringify(doc);
    index.push({ id, title, mode, createdAt: updatedAt, updatedAt, turnCount: turns, pinnedAt: null, personaAvatar: null });
  }
  files[path.join("sessions", bucket, "index.json")] = JSON.stringify(index);
  return files;
}

/** Starts the fake service, the bridge (with `files` in its data folder and scripted file dialogs) and Chromium. */
export async function startAccountScreens({ files = {} } = {}) {
  const work = mkdtempSync(path.join(tmpdir(), "vexlo-account-"));
  const dialogScript = path.join(work, "dialogs.json");
  const dialogLog = path.join(work, "dialogs.log");
  writeFileSync(dialogScript, "[]");
  const [script, service] = await Promise.all([buildProbe("account-probe.tsx"), startFakeService()]);
  const bridge = await startBridge({
    env: { VEXLO_API_URL: service.origin, VEXLO_DIALOG_SCRIPT: dialogScript, VEXLO_DIALOG_LOG: dialogLog },
    files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true }), ...files },
  });
  const browser = await launchBrowser();
  mkdirSync(shots, { recursive: true });
  return {
    service,
    bridge,
    work,
    data: (...parts) => path.join(dataDir(bridge.dir), ...parts),
    /** Whether the data folder holds a file or folder at that path. */
    has: (...parts) => existsSync(path.join(dataDir(bridge.dir), ...parts)),
    /** Queues the answers of the next file dialogs (a path, or null for a cancel). */
    answerDialogs: (...answers) => writeFileSync(dialogScript, JSON.stringify(answers)),
    /** The file dialogs asked for so far: {kind, suggestedName, filter}. */
    dialogRequests: () => (existsSync(dialogLog) ? readFileSync(dialogLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []),
    /** The service's recorded requests of one method and path (the path without its query). */
    async requests(method, pathName) {
      return (await service.control("requests")).filter((r) => r.method === method && r.path.split("?")[0] === pathName);
    },
    open: (options) => openAccountScreens(browser, bridge, script, options),
    async stop() {
      await browser?.close();
      await bridge?.stop();
      await service?.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

/**
 * A new browser context on the bridge's page with the probe's page mounted
 * and `email` signed in (else signed out); `clock` installs Playwright's
 * clock first (at `time` when given); `initScript` runs in the page before
 * its own scripts. Resolves with the page, a call into the probe and the
 * commands the page sent (none are kept with `record` false).
 */
export async function openAccountScreens(browser, bridge, script, { email, clock = false, time, initScript, record = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, timezoneId: "UTC" });
  const page = await context.newPage();
  const commands = [];
  if (record) recordCommands(commands)(page);
  if (initScript) await page.addInitScript(initScript);
  if (clock) await page.clock.install(time === undefined ? {} : { time });
  await page.route(`${new URL(bridge.url).origin}/e2e-account.js`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: script }));
  await page.goto(bridge.url);
  await page.waitForSelector('[data-boot="ok"]');
  await page.addScriptTag({ url: "/e2e-account.js", type: "module" });
  await page.waitForFunction(() => window.vexloAccount !== undefined);
  await page.evaluate(() => window.vexloAccount.mount());
  await page.waitForFunction(() => window.vexloAccount.booted());
  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloAccount[n](...a), [name, args]);
  if (email) {
    await probe("signIn", email);
    await page.waitForSelector('[data-screen="signed-in"]');
  } else if ((await probe("state")).authed) {
    // The bridge keeps the token of an earlier view's sign-in.
    await probe("signOut");
    await page.waitForSelector('[data-screen="signed-out"]');
  }
  // From here on time moves only when the test says.
  if (clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  return {
    page,
    probe,
    commands,
    /** The commands of one name sent since `from` (an index into `commands`). */
    sent: (cmd, from = 0) => commands.slice(from).filter((c) => c.cmd === cmd),
    /** The trimmed text of the first element matching `selector`. */
    text: async (selector) => (await page.textContent(selector))?.trim() ?? null,
    tab: (tab) => probe("openDialog", { kind: "settings", tab }),
    /** The number of toasts shown so far, to read the later ones with `toastsSince`. */
    toastMark: async () => (await probe("state")).toasts.length,
    toastsSince: async (mark) => (await probe("state")).toasts.slice(mark),
    close: () => context.close(),
  };
}

/** Screenshots of what `show` brings up, in both themes and both languages, under build/screenshots. */
export async function shootAll(view, name, show = async () => {}) {
  for (const lang of ["en", "tr"]) {
    for (const theme of ["dark", "light"]) {
      await view.probe("settings", { theme, lang });
      await view.probe("set", { toasts: [] });
      await show(lang);
      await view.page.evaluate(() =>
        Promise.all(
          document
            .getAnimations()
            .filter((a) => a.effect?.getTiming().iterations !== Infinity)
            .map((a) => a.finished.catch(() => {})),
        ).then(() => document.fonts.ready),
      );
      await screenshot(view.page, path.join(shots, `${name}-${theme}-${lang}.png`));
    }
  }
  await view.probe("settings", { theme: "dark", lang: "en" });
}
