// Shared by the browser tests of the cards, the composer and the turn
// dialogs: the signed-in page (through the sign-in screen) with a temporary
// project, what the model was sent, and the page's own markup to wait on.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startConversation } from "./conversation-page.mjs";
import { dataDir } from "./harness.mjs";

export { agentReply, chatReply, done, projectKey, sessionFile, shootThemes, sse, toolCall } from "./conversation-page.mjs";

/** A temporary project folder with `files` (relative path -> text or bytes). */
function makeProject(files) {
  const folder = mkdtempSync(path.join(tmpdir(), "vexlo-run-project-"));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    writeFileSync(path.join(folder, name), content);
  }
  return folder;
}

/**
 * The fake service, the bridge and Chromium with the run probe's page,
 * signed in through the sign-in screen, with a temporary project of
 * `projectFiles` opened at start; the permission mode is "ask" unless
 * `settings` says otherwise.
 */
export async function startRunPage({ projectFiles = {}, settings = {}, files = {}, clock = false } = {}) {
  const project = makeProject(projectFiles);
  const stored = { theme: "dark", lang: "en", langExplicit: true, defaultMode: "ask", lastProjectPath: project, ...settings };
  const suite = await startConversation({
    probe: "run-probe.tsx",
    clock,
    files: { "settings.json": JSON.stringify(stored), ...files },
  });
  const { page } = suite.view;
  await page.fill('[name="email"]', "e2e@example.com");
  await page.fill('[name="password"]', "secret");
  await page.press('[name="password"]', "Enter");
  await page.waitForSelector('[data-screen="signed-in"]');
  const { view } = suite;
  return {
    ...suite,
    project,
    page,
    dataDir: dataDir(suite.bridge.dir),
    /** The run probe's view of the run and the session. */
    state: () => view.probe("state"),
    /** How many times the page asked to abort a stream so far. */
    aborts: () => view.commands.filter((c) => c.cmd === "api_abort").length,
    /** Resolves once no run works in the shown session (its Send button is back). */
    idle: () => page.waitForSelector('[data-action="send"]'),
    async stop() {
      await suite.stop();
      rmSync(project, { recursive: true, force: true });
    },
  };
}

/** The bodies of the requests sent to `path` so far, parsed. */
export async function sentBodies(service, route = "/api/agent") {
  return (await service.control("requests")).filter((r) => r.path === route).map((r) => JSON.parse(r.body));
}

/** The tool results (role "tool") of the last request to the agent. */
export async function lastToolResults(service) {
  const bodies = await sentBodies(service);
  return (bodies.at(-1)?.messages ?? []).filter((m) => m.role === "tool").map((m) => m.content);
}

/** Types into the composer and presses Enter. */
export async function compose(page, text) {
  await page.click("#composer");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}
