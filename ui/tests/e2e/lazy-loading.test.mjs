// The parts of the page that load on first use, when their chunk comes late
// or not at all: a screen whose chunk comes in between a render and its
// effects is drawn; a dialog whose chunk fails shows an error in its place,
// leaves the page's keys working and loads again on the next opening; an
// approval card whose diff comes late takes no answer until the diff is drawn.
// The page's own chunks are held back or refused by routes of the browser.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { agentReply, chatReply, done, shots, sse, toolCall } from "./conversation-page.mjs";
import { buildProbe, eventually, launchBrowser, openWithProbe, settled, startBridge, startFakeService } from "./harness.mjs";

/** The fake service and a bridge with `settings`, and Chromium; `open` shows the page as it is (no probe). */
async function startPage(settings) {
  const service = await startFakeService();
  const bridge = await startBridge({ env: { VEXLO_API_URL: service.origin }, files: { "settings.json": JSON.stringify(settings) } });
  const browser = await launchBrowser();
  return {
    service,
    bridge,
    browser,
    /**
     * A new tab (its own context, 1280×820, dark) on the page with Playwright's
     * clock, `route` set up on it first; resolves once it is signed in through
     * the sign-in screen and the message box is there.
     */
    async open(route) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme: "dark" });
      await context.clock.install();
      const page = await context.newPage();
      await route(page);
      await page.goto(bridge.url);
      await page.fill('[name="email"]', "e2e@example.com");
      await page.fill('[name="password"]', "secret");
      await page.press('[name="password"]', "Enter");
      await page.waitForSelector("#composer");
      return page;
    },
    async stop() {
      await browser.close();
      await bridge.stop();
      await service.stop();
    },
  };
}

/** A route of the page's chunk `name` (its file under /assets) that `answer(route, n)` answers, n counting from 1. */
function chunkRoute(page, name, answer) {
  let count = 0;
  return page.route(new RegExp(`/assets/${name}-[\\w-]+\\.js$`), (route) => answer(route, ++count));
}

describe("a screen whose chunk comes in between its render and that render's effects", () => {
  let bridge, browser;
  before(async () => {
    bridge = await startBridge();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("is drawn once the chunk is in", async () => {
    const page = await openWithProbe(browser, bridge, await buildProbe("lazy-probe.tsx"), "vexloLazyProbe");
    await page.evaluate(() => window.vexloLazyProbe.draw());
    await page.waitForSelector('[data-lazy="in"]', { timeout: 5_000 });
    assert.equal(await page.locator('[data-lazy="stand-in"]').count(), 0);
    // The order the real window met: the stand-in drawn, the chunk in before the effects ran.
    assert.deepEqual(await page.evaluate(() => window.vexloLazyProbe.seen()), { drawn: "stand-in", inBeforeEffects: true });
  });
});

describe("a dialog whose chunk fails to load", () => {
  let env, page;
  let refuse = true;
  const fetches = [];
  before(async () => {
    env = await startPage({ theme: "system", lang: "en", langExplicit: true, lastMode: "chat" });
    page = await env.open((tab) =>
      chunkRoute(tab, "SettingsDialog", (route, n) => {
        fetches.push(n);
        return refuse ? route.abort() : route.continue();
      }),
    );
  });
  after(() => env?.stop());

  /** Opens settings with Ctrl+, and lets the load's pauses pass; resolves once the error is shown after four fetches. */
  const failToOpen = async () => {
    const from = fetches.length;
    await page.keyboard.press("Control+Comma");
    for (const [tried, pause] of [[1, 500], [2, 1_000], [3, 2_000]]) {
      await eventually(() => fetches.length === from + tried, `fetch ${tried} of the settings chunk`);
      await page.clock.runFor(pause);
    }
    await page.waitForSelector('[data-dialog="load-failed"]');
    assert.equal(fetches.length, from + 4);
  };

  it("shows an error in its place, keeps Escape for the run, and opens on a later try once the chunk loads", async () => {
    await env.service.control("script", [chatReply(sse("delta", { text: "Thinking" }), { sleep_ms: 60_000 }, done())]);
    await page.click("#composer");
    await page.keyboard.type("think long");
    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-action="stop"]');

    await failToOpen();
    const failed = page.locator('[data-dialog="load-failed"]');
    assert.equal(await failed.getAttribute("aria-label"), "Not loaded");
    assert.equal(await failed.locator("[data-load-error]").innerText(), "This part of the window could not be loaded.\nTry again");
    mkdirSync(shots, { recursive: true });
    for (const scheme of ["dark", "light"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await settled(page);
      await page.screenshot({ path: path.join(shots, `load-failed-dialog-${scheme}.png`) });
    }
    // Its button tries again, as many times as before.
    const from = fetches.length;
    await failed.getByText("Try again").click();
    await eventually(() => fetches.length === from + 1, "the fetch of the button");
    for (const pause of [500, 1_000, 2_000]) await page.clock.runFor(pause);
    await eventually(() => fetches.length === from + 4, "the fetches after the button");
    await page.waitForSelector('[data-dialog="load-failed"]');

    // Escape closes the error; the next Escape stops the run as ever.
    await page.keyboard.press("Escape");
    await failed.waitFor({ state: "detached" });
    assert.equal(await page.locator('[data-action="stop"]').count(), 1);
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-action="send"]');
    await page.locator('[data-notice="info"]', { hasText: "Stopped." }).last().waitFor();

    // The chunk is there again: the next opening loads it.
    refuse = false;
    await page.keyboard.press("Control+Comma");
    await page.waitForSelector('[data-dialog="settings"]');
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });
  });
});

describe("an approval card whose diff comes late", () => {
  let env, page, project;
  const held = [];
  before(async () => {
    project = mkdtempSync(path.join(tmpdir(), "vexlo-late-diff-"));
    writeFileSync(path.join(project, "a.txt"), "alpha\n");
    env = await startPage({ theme: "dark", lang: "en", langExplicit: true, defaultMode: "ask", lastMode: "code", lastProjectPath: project });
    page = await env.open((tab) => chunkRoute(tab, "DiffView", (route) => held.push(route)));
    // The page's time stands still: the test moves it on by exactly what it means.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  });
  after(async () => {
    await env?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it("takes no answer before the diff is drawn, and counts its wait from then", async () => {
    await env.service.control("script", [
      agentReply(toolCall("e1", "edit_file", { path: "a.txt", old_string: "alpha", new_string: "beta" }), done("tool_calls")),
      agentReply(sse("delta", { text: "Edited." }), done()),
    ]);
    await page.click("#composer");
    await page.keyboard.type("edit a.txt");
    await page.keyboard.press("Enter");
    const card = page.locator('[data-approval="edit_file"]');
    await card.waitFor();
    await eventually(() => held.length > 0, "the diff's chunk to be asked for");
    /** Enter on the focused Once and a click on it; the card answers at once if it takes them, so it is read right after. */
    const pressOnce = async () => {
      await page.keyboard.press("Enter");
      assert.equal(await card.count(), 1, "Enter answered the card");
      await card.locator('[data-action="once"]').click();
      assert.equal(await card.count(), 1, "a click answered the card");
    };

    // A second after it appeared, with no diff drawn yet: nothing answers it.
    await page.clock.runFor(1_000);
    assert.equal(await card.locator(".diff-line").count(), 0);
    assert.equal(await card.getAttribute("data-armed"), null);
    // The focus stayed in the message box: the test puts it on Once.
    await card.locator('[data-action="once"]').focus();
    await pressOnce();

    // The diff comes: the card's wait starts now.
    for (const route of held) await route.continue();
    await card.locator(".diff-line").first().waitFor();
    assert.deepEqual(await card.locator(".diff-line").evaluateAll((rows) => rows.map((row) => row.className)), ["diff-line del", "diff-line add"]);
    await page.clock.runFor(499);
    assert.equal(await card.getAttribute("data-armed"), null);
    await pressOnce();
    await page.clock.runFor(1);
    await card.and(page.locator("[data-armed]")).waitFor();
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    await eventually(() => existsSync(path.join(project, "a.txt")) && readFileSync(path.join(project, "a.txt"), "utf8") === "beta\n", "the edit");
  });
});
