// The page loads on first use: the sign-in screen fetches only the scripts
// that index.html names, and the settings dialog, the signed-in window and
// the Markdown view of a reply come as chunks of their own from the page's
// origin, under its content policy.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchBrowser, rawGet, startBridge, startFakeService } from "./harness.mjs";

/** The scripts a page document names: its module script and the modules it preloads. */
function namedScripts(html) {
  const found = [];
  for (const tag of html.match(/<(script|link)\b[^>]*>/g) ?? []) {
    const src = /\b(?:src|href)="([^"]+\.js)"/.exec(tag);
    if (src && (tag.startsWith("<script") || /rel="modulepreload"/.test(tag))) found.push(src[1]);
  }
  return found.sort();
}

describe("the page's chunks", () => {
  let service;
  let bridge;
  let browser;
  let page;
  /** Paths of every script the page requested, in order. */
  const scripts = [];
  const since = (mark) => scripts.slice(mark);

  before(async () => {
    service = await startFakeService();
    bridge = await startBridge({
      env: { VEXLO_API_URL: service.origin },
      files: { "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true, lastMode: "chat" }) },
    });
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    page.on("request", (request) => {
      if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
    });
    // Every refusal of the content policy is kept where the test can read it.
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
  });

  const violations = () => page.evaluate(() => window.__violations);

  it("draws the sign-in screen with the entry's scripts only", async () => {
    await page.goto(bridge.url);
    await page.waitForSelector('[data-auth-screen="signin"]');
    await page.waitForLoadState("networkidle");
    const index = await rawGet(bridge.port, "/");
    const entry = namedScripts(index.body.toString("utf8"));
    assert.ok(entry.length >= 1, "index.html names no script");
    assert.deepEqual([...scripts].sort(), entry);
    for (const chunk of ["SignedInLayout", "SettingsDialog", "MarkdownView", "DiffView", "McpReviewDialog", "CheckoutScreen", "PlanBillingPage"]) {
      assert.ok(!scripts.some((s) => s.includes(`/${chunk}-`)), `${chunk} loaded before its first use`);
    }
    assert.deepEqual(await violations(), []);
  });

  it("loads the settings dialog when it first opens", async () => {
    const mark = scripts.length;
    await page.keyboard.press("Control+Comma");
    await page.waitForSelector('[data-dialog="settings"]');
    const loaded = since(mark);
    assert.ok(loaded.some((s) => /^\/assets\/SettingsDialog-[\w-]+\.js$/.test(s)), loaded.join(" "));
    const served = await rawGet(bridge.port, loaded.find((s) => s.includes("/SettingsDialog-")));
    assert.equal(served.status, 200);
    assert.equal(served.headers["content-type"], "text/javascript; charset=utf-8");
    assert.equal(served.headers["x-content-type-options"], "nosniff");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });
    assert.deepEqual(await violations(), []);
  });

  it("loads the signed-in window on sign-in, and the Markdown view with the first reply", async () => {
    let mark = scripts.length;
    await page.fill('[name="email"]', "e2e@example.com");
    await page.fill('[name="password"]', "secret");
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="signed-in"]');
    await page.waitForSelector("#composer");
    assert.ok(since(mark).some((s) => s.includes("/SignedInLayout-")), since(mark).join(" "));
    assert.ok(!scripts.some((s) => s.includes("/MarkdownView-")), "the Markdown view loaded before a reply");

    mark = scripts.length;
    await page.click("#composer");
    await page.keyboard.type("hello");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => [...document.querySelectorAll(".md")].some((el) => el.textContent.includes("Merhaba, dünya.")));
    assert.ok(since(mark).some((s) => s.includes("/MarkdownView-")), since(mark).join(" "));
    assert.deepEqual(await violations(), []);
  });
});
