// Shared by the conversation browser tests: the page with the conversation
// probe mounted, the commands it sends over the bridge, the storage names of
// stored sessions, and screenshots.
import { mkdirSync } from "node:fs";
import path from "node:path";

import { bucketPrefix, buildProbe, chatBucket, launchBrowser, projectKey, recordCommands, repoRoot, screenshot, settled, startBridge, startFakeService } from "./harness.mjs";

export { projectKey } from "./harness.mjs";

export const shots = path.join(repoRoot, "build", "screenshots");
export const sse = (event, data) => ({ event, data });
export const toolCall = (id, name, args) => sse("tool_call", { id, name, arguments: JSON.stringify(args) });
export const done = (finishReason = "stop") => sse("done", { finishReason });
export const agentReply = (...parts) => ({ method: "POST", path: "/api/agent", parts });
export const chatReply = (...parts) => ({ method: "POST", path: "/api/chat", parts });
export const chatText = (text) => chatReply(sse("delta", { text }), sse("usage", { credits: 3 }), done());

/** The data-folder path of a stored session of the project (or of the chats, for null). */
export function sessionFile(folder, id) {
  return path.join("sessions", folder === null ? chatBucket : bucketPrefix + projectKey(folder), `${id}.json`);
}

/**
 * The fake service, the bridge (with `files` in its data folder) and Chromium
 * showing the page of `probe` (a module that sets up window.vexloConversation);
 * `stop` ends them all.
 */
export async function startConversation({ env = {}, files = {}, clock = false, probe = "conversation-probe.tsx" } = {}) {
  const [script, service] = await Promise.all([buildProbe(probe), startFakeService()]);
  const bridge = await startBridge({ env: { VEXLO_API_URL: service.origin, ...env }, files });
  const browser = await launchBrowser();
  const view = await openConversation(browser, bridge, script, { clock });
  return {
    service,
    bridge,
    view,
    async stop() {
      await view.close();
      await browser.close();
      await bridge.stop();
      await service.stop();
    },
  };
}

/**
 * A new tab (in a context of its own, 1280×820) showing the probe's page
 * root; `commands` collects every wire message the page sends.
 */
export async function openConversation(browser, bridge, script, { clock = false, colorScheme = "dark" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme });
  const origin = new URL(bridge.url).origin;
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  if (clock) await context.clock.install();
  const page = await context.newPage();
  const commands = [];
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  recordCommands(commands)(page);
  await page.route(`${origin}/e2e-conversation.js`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: script }));
  await page.goto(bridge.url);
  await page.waitForSelector('[data-boot="ok"]');
  await page.addScriptTag({ url: "/e2e-conversation.js", type: "module" });
  await page.waitForFunction(() => window.vexloConversation !== undefined);
  await page.evaluate(() => window.vexloConversation.mount());
  await page.waitForSelector('[data-boot="ok"]');
  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloConversation[n](...a), [name, args]);
  return {
    page,
    commands,
    requests,
    probe,
    /** The `open_external` addresses the page asked for so far. */
    opened: () => commands.filter((c) => c.cmd === "open_external").map((c) => c.args.url),
    close: () => context.close(),
  };
}

/** A screenshot in each theme (and language, when given) under build/screenshots. */
export async function shootThemes(view, name, langs = [null]) {
  mkdirSync(shots, { recursive: true });
  for (const lang of langs) {
    for (const theme of ["dark", "light"]) {
      await view.probe("settings", lang ? { theme, lang } : { theme });
      await settled(view.page);
      await screenshot(view.page, path.join(shots, `${name}-${theme}${lang ? `-${lang}` : ""}.png`));
    }
  }
  await view.probe("settings", { theme: "dark", lang: "en" });
}
