// Shared by the browser tests of the settings, help, palette, sidebar and
// characters screens: the fake service, the bridge with scripted file
// dialogs, and Chromium showing the probe's copy of the page; stored sessions
// for the data folder; the commands the page sent; screenshots.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildProbe, dataDir, eventuallyEqual, launchBrowser, recordCommands, repoRoot, screenshot, settled, startBridge, startFakeService } from "./harness.mjs";

export { eventuallyEqual };

export { bucketPrefix, chatBucket, projectKey } from "./harness.mjs";

export const shots = path.join(repoRoot, "build", "screenshots");
/** Data-folder files of stored sessions of one bucket: each document and the bucket's index. */
export function storedSessions(bucket, sessions) {
  const files = {};
  const index = [];
  for (const { id, title, mode = "chat", updatedAt = Date.now(), pinnedAt = null, personaAvatar = null, prompt = "hello" } of sessions) {
    const turn = { id: `u${id}`, prompt, startedAt: updatedAt, endedAt: updatedAt, status: "done", kind: "normal", credits: 0, changes: [], blocks: [{ id: "b1", type: "text", text: `Reply in ${title}` }] };
    const doc = { id, mode, title, createdAt: updatedAt, updatedAt, turns: [turn], api: [], todos: [], pendingNotes: [], persona: null, pinnedAt };
    files[path.join("sessions", bucket, `${id}.json`)] = JSON.stringify(doc);
    index.push({ id, title, mode, createdAt: updatedAt, updatedAt, turnCount: 1, pinnedAt, personaAvatar });
  }
  files[path.join("sessions", bucket, "index.json")] = JSON.stringify(index);
  return files;
}

/**
 * Starts the fake service, the bridge (with `files` in its data folder and
 * scripted file dialogs) and Chromium. The service's origin reaches the
 * bridge through VEXLO_API_URL, or with `originInFile` through `server.json`.
 * `open` shows the probe's page in a new browser context; `stop` ends them all.
 */
export async function startScreens({ env = {}, files = {}, originInFile = false } = {}) {
  const work = mkdtempSync(path.join(tmpdir(), "vexlo-screens-"));
  const dialogScript = path.join(work, "dialogs.json");
  const dialogLog = path.join(work, "dialogs.log");
  writeFileSync(dialogScript, "[]");
  const [script, service] = await Promise.all([buildProbe("screens-probe.tsx"), startFakeService()]);
  const origin = originInFile ? {} : { VEXLO_API_URL: service.origin };
  const bridge = await startBridge({
    env: { ...origin, VEXLO_DIALOG_SCRIPT: dialogScript, VEXLO_DIALOG_LOG: dialogLog, ...env },
    files: originInFile ? { ...files, "server.json": JSON.stringify({ base: service.origin }) } : files,
  });
  const browser = await launchBrowser();
  return {
    service,
    bridge,
    work,
    /** The data folder's file at `name`, parsed; null while it does not exist. */
    stored(name) {
      const file = path.join(dataDir(bridge.dir), name);
      return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
    },
    /** The web addresses the app handed to the system's browser (only recorded). */
    opened: () => bridge.opened(),
    /** Queues the answers of the next file dialogs (a path, or null for a cancel). */
    answerDialogs: (...answers) => writeFileSync(dialogScript, JSON.stringify(answers)),
    /** The file dialogs asked for so far: {kind, suggestedName, filter}. */
    dialogRequests: () => (existsSync(dialogLog) ? readFileSync(dialogLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : []),
    open: (options) => openScreens(browser, bridge, script, options),
    async stop() {
      await browser.close();
      await bridge.stop();
      await service.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

/**
 * A new browser context on the bridge's page with the probe's page mounted
 * (with `probe` false, the page as it is, which a stored sign-in signs in);
 * `clock` installs Playwright's clock first, `signIn` signs in through the
 * engine. Resolves with the page, a call into the probe and the commands sent.
 */
export async function openScreens(browser, bridge, script, { locale = "en-US", timezoneId, clock = false, signIn = true, probe: mount = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, locale, ...(timezoneId ? { timezoneId } : {}) });
  const page = await context.newPage();
  const commands = [];
  recordCommands(commands)(page);
  if (clock) await page.clock.install();
  await page.route(`${new URL(bridge.url).origin}/e2e-screens.js`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: script }));
  await page.goto(bridge.url);
  await page.waitForSelector('[data-boot="ok"]');
  const view = { page, commands, sent: (cmd, from = 0) => commands.slice(from).filter((c) => c.cmd === cmd), close: () => context.close() };
  if (!mount) return view;
  await page.addScriptTag({ url: "/e2e-screens.js", type: "module" });
  await page.waitForFunction(() => window.vexloScreens !== undefined);
  await page.evaluate(() => window.vexloScreens.mount());
  await page.waitForFunction(() => window.vexloScreens.booted());
  /** Calls into the probe; `sent` gives the commands of one name sent since `from` (an index into `commands`). */
  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloScreens[n](...a), [name, args]);
  if (signIn) {
    await probe("signIn");
    await page.waitForSelector('[data-screen="signed-in"]');
  }
  return { ...view, probe };
}

/** Opens the settings dialog of `view` at its page `name` and waits for that page. */
export async function openSettings(view, name) {
  await view.probe("openDialog", { kind: "settings", tab: name });
  await view.page.waitForSelector(`[data-settings-page="${name}"]`);
}

/** Screenshots of what `show` brings up, in both themes and both languages, under build/screenshots. */
export async function shootAll(view, name, show = async () => {}) {
  mkdirSync(shots, { recursive: true });
  for (const lang of ["en", "tr"]) {
    for (const theme of ["dark", "light"]) {
      await view.probe("settings", { theme, lang });
      await view.probe("set", { toasts: [] });
      await show();
      await settled(view.page);
      await screenshot(view.page, path.join(shots, `${name}-${theme}-${lang}.png`));
    }
  }
  await view.probe("settings", { theme: "dark", lang: "en" });
}
