// The parts of the page that load on first use, when their chunk comes late
// or not at all: a screen whose chunk comes in between a render and its
// effects is drawn; the signed-in window or a dialog whose chunk fails shows
// an error in its place, leaves the page's keys working and loads on a later
// try; the message box takes the focus when the signed-in window appears
// behind the address check; a dialog whose chunk is on its way takes the
// keys (Escape closes it, typed text waits for its field, nothing reaches the
// message box); an approval card whose diff comes late takes no answer until
// the diff is drawn.
// The page's own chunks are held back or refused by routes of the browser.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { agentReply, chatReply, done, shots, sse, toolCall } from "./conversation-page.mjs";
import { buildProbe, eventually, launchBrowser, openWithProbe, screenshot, settled, startBridge, startFakeService } from "./harness.mjs";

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
     * clock, `route` set up on it first; resolves once the start has ended,
     * signed in through the sign-in screen where it shows (unless `signIn` is false).
     */
    async open(route, signIn = true) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme: "dark" });
      await context.clock.install();
      const page = await context.newPage();
      await route(page);
      await page.goto(bridge.url);
      await page.waitForSelector('[data-boot="ok"], [data-screen^="signed-in"]');
      if (signIn && (await page.locator('[name="email"]').count()) > 0) {
        await page.fill('[name="email"]', "e2e@example.com");
        await page.fill('[name="password"]', "secret");
        await page.press('[name="password"]', "Enter");
      }
      return page;
    },
    async stop() {
      await browser.close();
      await bridge.stop();
      await service.stop();
    },
  };
}

/** A route of the page's chunk `name` (its file under /assets) that `answer(route)` answers. */
function chunkRoute(page, name, answer) {
  return page.route(new RegExp(`/assets/${name}-[\\w-]+\\.js$`), answer);
}

/**
 * A chunk refused while `refuse` is true (a failed fetch), with the number of
 * times it was asked for, and `failToLoad(open, from)`: calls `open`, then lets
 * the pauses between the tries of the load pass; resolves once four fetches
 * have been made since there were `from` (those before `open`, unless given).
 */
function refusedChunk(name) {
  const chunk = {
    refuse: true,
    fetches: 0,
    route: (page) => {
      chunk.page = page;
      return chunkRoute(page, name, (route) => {
        chunk.fetches += 1;
        return chunk.refuse ? route.abort() : route.continue();
      });
    },
    async failToLoad(open, from = chunk.fetches) {
      await open();
      // The page starts each pause once it has seen its fetch fail: the
      // clock moves on in steps until the fourth fetch has been made.
      const deadline = Date.now() + 15_000;
      while (chunk.fetches < from + 4) {
        assert.ok(Date.now() < deadline, `only ${chunk.fetches - from} fetches of the ${name} chunk`);
        await chunk.page.clock.runFor(100);
      }
    },
  };
  return chunk;
}

/** Screenshots of `page` in both themes (the page follows the system's), as `name`-{dark,light}[-lang].png. */
async function shootSchemes(page, name, lang = null) {
  mkdirSync(shots, { recursive: true });
  for (const scheme of ["dark", "light"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await settled(page);
    await screenshot(page, path.join(shots, `${name}-${scheme}${lang ? `-${lang}` : ""}.png`));
  }
  await page.emulateMedia({ colorScheme: "dark" });
}

/** Switches the page's language through the palette. */
async function switchLanguage(page) {
  await page.keyboard.press("Control+k");
  await page.click('[data-palette-entry="lang"]');
  await page.waitForSelector('[data-dialog="palette"]', { state: "detached" });
}

describe("the page's own chunks, late or failing", () => {
  // Signed out at first: the sign-up signs in the user of the tests after it.
  let env;
  before(async () => {
    env = await startPage({ theme: "system", lang: "en", langExplicit: true, lastMode: "chat" });
  });
  after(() => env?.stop());

  describe("a screen whose chunk comes in between its render and that render's effects", () => {
    it("is drawn once the chunk is in", async () => {
      const page = await openWithProbe(env.browser, env.bridge, await buildProbe("lazy-probe.tsx"), "vexloLazyProbe");
      await page.evaluate(() => window.vexloLazyProbe.draw());
      await page.waitForSelector('[data-lazy="in"]');
      assert.equal(await page.locator('[data-lazy="stand-in"]').count(), 0);
      // The order the real window met: the stand-in drawn, the chunk in before the effects ran.
      assert.deepEqual(await page.evaluate(() => window.vexloLazyProbe.seen()), { drawn: "stand-in", inBeforeEffects: true });
      await page.close();
    });
  });

  describe("the message box after signing up", () => {
    it("takes what is typed once the address check over the signed-in window is closed with Continue", async () => {
      // The signed-in window comes only once the check is open over its stand-in, as on a slow start.
      const held = [];
      const page = await env.open((tab) => chunkRoute(tab, "SignedInLayout", (route) => held.push(route)), false);
      await page.click('[data-to="signup"]');
      await page.fill('[name="email"]', "new@example.com");
      await page.fill('[name="password"]', "a long enough password");
      for (const box of ["acceptTerms", "ackKvkk", "confirm18"]) await page.check(`[name="${box}"]`);
      await page.click('button[type="submit"]');
      const check = page.locator('[data-dialog="verify"]');
      await check.waitFor();
      await eventually(() => held.length > 0, "the signed-in window's chunk to be asked for");
      for (const route of held) await route.continue();
      await page.waitForSelector("#composer");

      await env.service.control("account", { email: "new@example.com", verified: true });
      // The dialog also asks the service by itself every 5 s: on a slow machine its own
      // question may see the change first, and "check" is gone before the click.
      await check.locator('[data-action="check"]').click({ timeout: 3_000 }).catch(() => {});
      await check.locator('[data-action="continue"]').click();
      await check.waitFor({ state: "detached" });
      await page.keyboard.type("typed after continue");
      assert.equal(await page.inputValue("#composer"), "typed after continue");
      await page.context().close();
    });
  });

  describe("parts whose chunk fails to load", () => {
    it("shows the signed-in window's error under its title bar, and the window once a try gets the chunk", async () => {
      const chunk = refusedChunk("SignedInLayout");
      const page = await env.open(chunk.route);
      // The load starts with the start (the sign-up before kept its sign-in), in `open`.
      await chunk.failToLoad(() => page.waitForSelector('[data-screen="signed-in-loading"]'), 0);
      const failed = page.locator('[data-screen="signed-in-failed"]');
      await failed.waitFor();
      assert.equal(await failed.locator("[data-load-error]").innerText(), "This part of the window could not be loaded.\nTry again");
      await shootSchemes(page, "load-failed-window");
      await switchLanguage(page);
      assert.equal(await failed.locator("[data-load-error]").innerText(), "Pencerenin bu bölümü yüklenemedi.\nTekrar dene");
      await shootSchemes(page, "load-failed-window", "tr");
      await switchLanguage(page);

      chunk.refuse = false;
      await failed.getByText("Try again").click();
      await page.waitForSelector("#composer");
      assert.equal(chunk.fetches, 5);
      await page.context().close();
    });

    it("shows a dialog's error in its place, keeps Escape for the run, and opens it on a later try once the chunk loads", async () => {
      const chunk = refusedChunk("SettingsDialog");
      const page = await env.open(chunk.route);
      await page.waitForSelector("#composer");
      await env.service.control("script", [chatReply(sse("delta", { text: "Thinking" }), { sleep_ms: 600_000 }, done())]);
      await page.click("#composer");
      await page.keyboard.type("think long");
      await page.keyboard.press("Enter");
      await page.waitForSelector('[data-action="stop"]');

      const openSettings = () => page.keyboard.press("Control+Comma");
      await chunk.failToLoad(openSettings);
      const failed = page.locator('[data-dialog="load-failed"]');
      await failed.waitFor();
      assert.equal(await failed.getAttribute("aria-label"), "Not loaded");
      assert.equal(await failed.locator("[data-load-error]").innerText(), "This part of the window could not be loaded.\nTry again");
      await shootSchemes(page, "load-failed-dialog");
      // Its button tries again, as many times as the first opening did.
      await chunk.failToLoad(() => failed.getByText("Try again").click());
      await failed.waitFor();

      // Escape closes the error; the next Escape stops the run as ever.
      await page.keyboard.press("Escape");
      await failed.waitFor({ state: "detached" });
      assert.equal(await page.locator('[data-action="stop"]').count(), 1);
      await page.keyboard.press("Escape");
      await page.waitForSelector('[data-action="send"]');
      await page.locator('[data-notice="info"]', { hasText: "Stopped." }).last().waitFor();

      await switchLanguage(page);
      await chunk.failToLoad(openSettings);
      assert.equal(await failed.getAttribute("aria-label"), "Yüklenemedi");
      await shootSchemes(page, "load-failed-dialog", "tr");
      await page.keyboard.press("Escape");
      await failed.waitFor({ state: "detached" });

      // The chunk is there again: the next opening loads it.
      chunk.refuse = false;
      await openSettings();
      await page.waitForSelector('[data-dialog="settings"]');
      assert.equal(chunk.fetches, 13);
      await page.context().close();
    });
  });
});

describe("a dialog whose chunk is held back", () => {
  let env;
  before(async () => {
    env = await startPage({ theme: "dark", lang: "en", langExplicit: true, lastMode: "chat" });
  });
  after(() => env?.stop());

  /** A signed-in page whose chunk `name` waits until `release()`; `asked()` is true once it was asked for. */
  async function heldChunk(name) {
    const held = [];
    const page = await env.open((tab) => chunkRoute(tab, name, (route) => held.push(route)));
    await page.waitForSelector("#composer");
    return {
      page,
      asked: () => eventually(() => held.length > 0, `the ${name} chunk to be asked for`),
      release: async () => {
        for (const route of held.splice(0)) await route.continue();
      },
    };
  }
  const agentCalls = async () => (await env.service.control("requests")).filter((r) => r.path.split("?")[0] === "/api/agent").length;

  const typedWhileLoading = [
    { shortcut: "Control+k", chunk: "CommandPalette", dialog: "palette", field: '[data-dialog="palette"] input', kept: "new session" },
    { shortcut: "Control+Comma", chunk: "SettingsDialog", dialog: "settings", field: null, kept: null },
  ];
  for (const { shortcut, chunk, dialog, field, kept } of typedWhileLoading) {
    it(`keeps what is typed after ${shortcut} from the message box until the ${dialog} shows, and sends nothing of what the box holds`, async () => {
      const { page, asked, release } = await heldChunk(chunk);
      const callsBefore = await agentCalls();
      // Text already typed, which an Enter let through would send. Put in whole: the draft an earlier case
      // left in the same data folder may come back into the box as the page starts.
      await page.fill("#composer", "hello there");
      await page.keyboard.press(shortcut);
      await asked();
      await page.keyboard.type("new session");
      await page.keyboard.press("Enter");
      await page.keyboard.press("Backspace");
      assert.equal(await page.inputValue("#composer"), "hello there");
      assert.equal(await page.locator(`[data-dialog="${dialog}"]`).count(), 0);

      await release();
      await page.waitForSelector(`[data-dialog="${dialog}"]`);
      if (field) assert.equal(await page.inputValue(field), kept);
      // Enter and Backspace, pressed before it showed, did nothing to it.
      assert.equal(await page.locator(`[data-dialog="${dialog}"]`).count(), 1);
      assert.equal(await page.inputValue("#composer"), "hello there");
      assert.equal(await page.locator("[data-turn-slot]").count(), 0);
      assert.equal(await agentCalls(), callsBefore);
      await page.context().close();
    });
  }

  it("closes the coming settings with the first Escape and stops the run with the second", async () => {
    const { page, asked, release } = await heldChunk("SettingsDialog");
    await env.service.control("script", [chatReply(sse("delta", { text: "Thinking" }), { sleep_ms: 600_000 }, done())]);
    await page.click("#composer");
    await page.keyboard.type("think long");
    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-action="stop"]');

    await page.keyboard.press("Control+Comma");
    await asked();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator('[data-action="stop"]').count(), 1, "the first Escape stopped the run");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-action="send"]');
    await page.locator('[data-notice="info"]', { hasText: "Stopped." }).last().waitFor();
    // The dialog was let go: its chunk coming in later opens nothing.
    await release();
    await page.keyboard.type("x");
    assert.equal(await page.locator('[data-dialog="settings"]').count(), 0);
    assert.equal(await page.inputValue("#composer"), "x");
    await page.context().close();
  });
});

describe("an approval card whose diff comes late or not at all", () => {
  let env, project;
  before(async () => {
    project = mkdtempSync(path.join(tmpdir(), "vexlo-late-diff-"));
    writeFileSync(path.join(project, "a.txt"), "alpha\n");
    env = await startPage({ theme: "dark", lang: "en", langExplicit: true, defaultMode: "ask", lastMode: "code", lastProjectPath: project });
  });
  after(async () => {
    await env?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  /**
   * A page with `route` set up on it (for the DiffView chunk), on a clock that stands still
   * (the test moves it on by exactly what it means), with an edit of a.txt
   * asked for; resolves with the page, its card and `pressOnce`: Enter on the
   * card's Once and a click on it, each checked not to have answered the card
   * (a card answers in the press's handler, so it is read right after).
   */
  async function editCard(route, tag) {
    const page = await env.open(route);
    await page.waitForSelector("#composer");
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    await env.service.control("clear");
    await env.service.control("script", [
      agentReply(toolCall(`e-${tag}`, "edit_file", { path: "a.txt", old_string: "alpha", new_string: "beta" }), done("tool_calls")),
      agentReply(sse("delta", { text: "Edited." }), done()),
    ]);
    await page.click("#composer");
    await page.keyboard.type(`edit a.txt (${tag})`);
    await page.keyboard.press("Enter");
    const card = page.locator('[data-approval="edit_file"]');
    await card.waitFor();
    // The focus stayed in the message box: the test puts it on Once.
    await card.locator('[data-action="once"]').focus();
    const pressOnce = async () => {
      await page.keyboard.press("Enter");
      assert.equal(await card.count(), 1, "Enter answered the card");
      await card.locator('[data-action="once"]').click();
      assert.equal(await card.count(), 1, "a click answered the card");
    };
    return { page, card, pressOnce };
  }

  /** Once the card's diff is drawn: nothing answers it for 499 ms, then Enter allows the edit. */
  async function allowedFromDiff(page, card, pressOnce) {
    await card.locator(".diff-line").first().waitFor();
    assert.deepEqual(await card.locator(".diff-line").evaluateAll((rows) => rows.map((row) => row.className)), ["diff-line del", "diff-line add"]);
    await page.clock.runFor(499);
    assert.equal(await card.getAttribute("data-armed"), null);
    await pressOnce();
    await page.clock.runFor(1);
    await card.and(page.locator("[data-armed]")).waitFor();
    await card.locator('[data-action="once"]').focus();
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    await eventually(() => readFileSync(path.join(project, "a.txt"), "utf8") === "beta\n", "the edit");
    writeFileSync(path.join(project, "a.txt"), "alpha\n");
    await page.context().close();
  }

  it("takes no answer before the diff is drawn, and counts its wait from then", async () => {
    const held = [];
    const { page, card, pressOnce } = await editCard((tab) => chunkRoute(tab, "DiffView", (route) => held.push(route)), "late");
    await eventually(() => held.length > 0, "the diff's chunk to be asked for");
    // A second after it appeared, with no diff drawn yet: nothing answers it.
    await page.clock.runFor(1_000);
    assert.equal(await card.locator(".diff-line").count(), 0);
    assert.equal(await card.getAttribute("data-armed"), null);
    await pressOnce();
    // The diff comes: the card's wait starts now.
    for (const route of held) await route.continue();
    await allowedFromDiff(page, card, pressOnce);
  });

  it("shows the diff's error, takes its Try again but no answer, and waits from the diff that a try brings", async () => {
    const chunk = refusedChunk("DiffView");
    const { page, card, pressOnce } = await editCard(chunk.route, "failed");
    // The card asked for the diff as it appeared.
    await chunk.failToLoad(async () => {}, 0);
    const error = card.locator("[data-load-error]");
    await error.waitFor();
    await page.clock.runFor(1_000);
    assert.equal(await card.getAttribute("data-armed"), null);
    await card.locator('[data-action="once"]').focus();
    await pressOnce();
    chunk.refuse = false;
    await error.getByText("Try again").click();
    await allowedFromDiff(page, card, pressOnce);
  });
});
