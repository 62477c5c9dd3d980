// Shared by the browser tests of the cards, the composer and the turn
// dialogs: the signed-in page (through the sign-in screen) with a temporary
// project, what the model was sent, and the page's own markup to wait on.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { agentReply, done, shootThemes, sse, startConversation, toolCall } from "./conversation-page.mjs";
import { dataDir, eventuallyEqual } from "./harness.mjs";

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

/** The texts of the card's "always" button for a rule that covers more than one command, and for one of its command only. */
export const alwaysText = (prefix, exact = false) =>
  exact
    ? `Always allow in this project, this exact command only: \u201c${prefix}\u201d`
    : `Always allow in this project, this command and longer ones beginning with it: \u201c${prefix}\u201d`;

/**
 * Runs three commands in the started run page `suite`: the first asks and is
 * allowed "always" with the rule `prefix` (an exact command's rule when
 * `exact`); the second, which the rule must not reach, asks (its card offers
 * `blockedOffer`, a rule of its exact command, or nothing) and is denied, its
 * card shot as `shot`, and nothing named pwned is made in the project; the
 * third runs under the rule without a card. Answers the three results.
 */
export async function ruleStopsAt(suite, { prefix, exact = false, first, blocked, blockedOffer = null, allowed, shot }) {
  const { page, service, view, project } = suite;
  await service.control("clear");
  await service.control("script", [
    agentReply(toolCall(`${shot}-1`, "run_command", { command: first }), done("tool_calls")),
    agentReply(toolCall(`${shot}-2`, "run_command", { command: blocked }), done("tool_calls")),
    agentReply(toolCall(`${shot}-3`, "run_command", { command: allowed }), done("tool_calls")),
    agentReply(sse("delta", { text: "Done." }), done()),
  ]);
  // Sent from outside the composer, so that the focus stays where it is.
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  const run = view.probe("send", `run ${prefix}`);
  const card = page.locator('[data-approval="run_command"]');
  const armed = () => card.and(page.locator("[data-armed]")).waitFor();
  await card.locator("[data-command]", { hasText: first }).waitFor();
  const always = card.locator('[data-action="always"]');
  assert.equal(await always.innerText(), alwaysText(prefix, exact));
  assert.equal(await always.getAttribute("data-exact"), exact ? "" : null);
  await armed();
  await always.click();
  await page.getByText(`Added to allowlist: ${prefix}`).waitFor();

  // The card asks, offers no rule that would reach further than the command, and nothing has run.
  await card.locator("[data-command]", { hasText: blocked }).waitFor();
  assert.equal(await card.locator("[data-command]").innerText(), `$ ${blocked}`);
  if (blockedOffer === null) assert.equal(await always.count(), 0);
  else assert.equal(await always.innerText(), alwaysText(blockedOffer, true));
  assert.equal(existsSync(path.join(project, "pwned")), false);
  await shootThemes(view, shot, [null, "tr"]);
  await armed();
  await card.locator('[data-action="deny"]').click();
  await card.locator('[data-action="deny"]').click();

  await run;
  assert.equal(existsSync(path.join(project, "pwned")), false);
  const auto = page.locator('[data-tool="run_command"]', { hasText: allowed }).last();
  assert.equal(await auto.getAttribute("data-status"), "done");
  const toggle = auto.locator("button").first();
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  await eventuallyEqual(() => auto.getByText("auto", { exact: true }).count(), 1);
  return (await lastToolResults(service)).slice(-3);
}
