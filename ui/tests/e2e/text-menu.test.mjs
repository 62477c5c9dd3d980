// The page's own text menu in Chromium through the bridge: when it opens and
// what it offers, its keys, placement and closing, cut, copy and paste through
// the clipboard; the page-wide shortcuts of a signed-out page; screenshots of
// the open menu in both themes and languages.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";

import { dataDir, eventuallyEqual, launchBrowser, recordCommands, repoRoot, screenshot, startBridge } from "./harness.mjs";

const shots = path.join(repoRoot, "build", "screenshots");
const storedSettings = JSON.stringify({ theme: "dark", lang: "en", langExplicit: true, lastMode: "code" });

describe("the text menu", () => {
  let bridge;
  let browser;
  let page;
  const sent = [];

  const menu = () =>
    page.evaluate(() => {
      const el = document.querySelector("[data-context-menu]");
      if (!el) return null;
      return [...el.querySelectorAll("[data-menu-item]")].map((row) => [
        row.getAttribute("data-menu-item"),
        row.getAttribute("aria-disabled") === "false",
        row.hasAttribute("data-highlighted"),
      ]);
    });
  const closed = () => page.waitForSelector("[data-context-menu]", { state: "detached" });
  const rightClick = (selector, options = {}) => page.click(selector, { button: "right", ...options });
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const selection = () => page.evaluate(() => document.getSelection()?.toString() ?? "");
  /** Adds elements to the page for a test, outside the page's own root. */
  const addMarkup = (html) =>
    page.evaluate((markup) => {
      const holder = document.createElement("div");
      holder.setAttribute("data-test-markup", "");
      holder.style.cssText = "position:fixed;left:20px;bottom:20px;z-index:70;background:var(--surface);padding:8px";
      holder.innerHTML = markup;
      document.body.append(holder);
    }, html);
  const selectText = (selector) =>
    page.evaluate((s) => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(s));
      document.getSelection().removeAllRanges();
      document.getSelection().addRange(range);
    }, selector);

  before(async () => {
    bridge = await startBridge({ files: { "settings.json": storedSettings } });
    browser = await launchBrowser();
    const context = await browser.newContext({
      viewport: { width: 1280, height: 820 },
      permissions: ["clipboard-read", "clipboard-write"],
    });
    page = await context.newPage();
    recordCommands(sent)(page);
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  beforeEach(async () => {
    await page.goto(bridge.url);
    await page.waitForSelector('[data-auth-screen="signin"]');
    // Records, after every other listener, whether the browser's own menu was kept away.
    await page.evaluate(() => {
      window.nativeMenuShown = 0;
      document.addEventListener("contextmenu", (event) => {
        if (!event.defaultPrevented) window.nativeMenuShown += 1;
      });
    });
  });

  it("shows nothing on empty space, a button, a label, unselected or plain selected text", async () => {
    await addMarkup('<div class="md"><p id="reply">A reply in Markdown.</p></div><p id="plain">A plain line.</p>');
    await rightClick("body", { position: { x: 300, y: 500 } });
    await rightClick("text=Create an account");
    await rightClick('label:text-is("Email")');
    await rightClick("#reply");
    await selectText("#plain");
    await rightClick("#plain");
    await selectText("h1");
    await rightClick("h1");
    assert.equal(await menu(), null);
    assert.equal(await page.evaluate(() => window.nativeMenuShown), 0);
  });

  it("offers a field's items by its state and cuts, copies and pastes through the clipboard", async () => {
    const email = '[name="email"]';
    await page.fill(email, "user@example.com");
    await page.fill('[name="password"]', "secret");
    await page.focus(email);
    await page.keyboard.press("Control+A");
    await rightClick(email);
    // An e-mail field reports no selection offsets; its selection still counts.
    assert.deepEqual(await menu(), [
      ["cut", true, true],
      ["copy", true, false],
      ["paste", true, false],
      ["selectAll", true, false],
    ]);
    await page.click('[data-menu-item="copy"]');
    await closed();
    assert.equal(await clipboard(), "user@example.com");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "email");

    await rightClick(email);
    await page.click('[data-menu-item="cut"]');
    await eventuallyEqual(() => page.inputValue(email), "");
    // The page saw the change: sign-in needs an address again.
    assert.equal(await page.isDisabled('button[type="submit"]'), true);

    await page.evaluate(() => navigator.clipboard.writeText("pasted@example.com"));
    await rightClick(email);
    assert.deepEqual(await menu(), [
      ["cut", false, false],
      ["copy", false, false],
      ["paste", true, true],
      ["selectAll", false, false],
    ]);
    await page.keyboard.press("Enter");
    await closed();
    // The clipboard is read asynchronously.
    await page.waitForFunction(() => document.querySelector('[name="email"]').value !== "");
    assert.equal(await page.inputValue(email), "pasted@example.com");
    assert.equal(await page.isDisabled('button[type="submit"]'), false);
    await page.keyboard.press("Control+Z");
    await eventuallyEqual(() => page.inputValue(email), "");
    await page.keyboard.press("Control+Shift+Z");
    await eventuallyEqual(() => page.inputValue(email), "pasted@example.com");

    // Up from the first enabled item wraps to the last; Enter runs it.
    await page.keyboard.press("End");
    await rightClick(email);
    await page.keyboard.press("ArrowUp");
    assert.deepEqual((await menu()).map(([id, , lit]) => [id, lit]).find(([, lit]) => lit), ["selectAll", true]);
    await page.keyboard.press("ArrowDown");
    assert.deepEqual((await menu()).map(([id, , lit]) => [id, lit]).find(([, lit]) => lit), ["paste", true]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await closed();
    assert.equal(await selection(), "pasted@example.com");
  });

  it("keeps a password's and a read-only field's text from being cut or copied", async () => {
    await addMarkup('<input id="fixed" readonly value="read only text"><textarea id="area">two\nlines</textarea>');
    const cases = [
      ['[name="password"]', [["cut", false], ["copy", false], ["paste", true], ["selectAll", true]]],
      ["#fixed", [["cut", false], ["copy", true], ["paste", false], ["selectAll", true]]],
      ["#area", [["cut", true], ["copy", true], ["paste", true], ["selectAll", true]]],
    ];
    await page.fill('[name="password"]', "secret password");
    for (const [selector, items] of cases) {
      await page.focus(selector);
      await page.keyboard.press("Control+A");
      await rightClick(selector);
      assert.deepEqual((await menu()).map(([id, enabled]) => [id, enabled]), items, selector);
      await page.keyboard.press("Escape");
      await closed();
    }
  });

  it("copies text selected in replies, code and diff lines", async () => {
    await addMarkup(
      '<div class="md"><p id="md">Markdown words</p></div><pre id="pre">pre text</pre><code id="code">code()</code>' +
        '<div class="diff-line"><span class="code" id="diff">+ added line</span></div><span class="selectable" id="sel">marked</span>',
    );
    for (const [selector, text] of [["#md", "Markdown words"], ["#pre", "pre text"], ["#code", "code()"], ["#diff", "+ added line"], ["#sel", "marked"]]) {
      await selectText(selector);
      await rightClick(selector);
      assert.deepEqual(await menu(), [["copy", true, true]], selector);
      await page.click('[data-menu-item="copy"]');
      await closed();
      assert.equal(await clipboard(), text);
    }
  });

  it("opens inside the window at a corner and closes on a press outside, Escape, wheel, blur and resize", async () => {
    const email = '[name="email"]';
    await page.fill(email, "user@example.com");
    await page.evaluate(() => {
      const field = document.querySelector('[name="email"]');
      field.style.cssText = "position:fixed;right:0;bottom:0;width:120px;z-index:70";
    });
    await rightClick(email, { position: { x: 117, y: 10 } });
    await page.waitForSelector("[data-context-menu]");
    const box = await page.$eval("[data-context-menu]", (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: innerWidth - r.right, bottom: innerHeight - r.bottom, visible: getComputedStyle(el).visibility };
    });
    assert.equal(box.visible, "visible");
    assert.ok(box.right >= 4 && box.bottom >= 4 && box.left >= 4 && box.top >= 4, JSON.stringify(box));
    // Other keys pass through to the field while the menu stays.
    await page.keyboard.press("End");
    await page.keyboard.type("x");
    await eventuallyEqual(() => page.inputValue(email), "user@example.comx");
    assert.notEqual(await menu(), null);
    await page.keyboard.press("Escape");
    await closed();

    const closers = [
      () => page.mouse.click(400, 300),
      () => page.keyboard.press("Escape"),
      () => page.mouse.wheel(0, 100),
      () => page.evaluate(() => window.dispatchEvent(new Event("blur"))),
      () => page.setViewportSize({ width: 1200, height: 800 }),
    ];
    for (const close of closers) {
      await rightClick(email, { position: { x: 50, y: 10 } });
      await page.waitForSelector("[data-context-menu]");
      await close();
      await closed();
    }
    await page.setViewportSize({ width: 1280, height: 820 });
  });

  it("leaves the signed-in shortcuts alone while signed out, and shows no server line for the default service", async () => {
    const before = sent.length;
    for (const key of ["Control+N", "Control+1", "Control+2", "Control+L", "Meta+2"]) await page.keyboard.press(key);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    // The page's own calls of the start (the window's reveal, the waiting deep links) may still arrive; nothing else may.
    const startCall = (cmd) => cmd.startsWith("host_window_") || cmd === "deeplink_take";
    assert.deepEqual(sent.slice(before).map((c) => c.cmd).filter((cmd) => !startCall(cmd)), []);
    assert.equal(readFileSync(path.join(dataDir(bridge.dir), "settings.json"), "utf8"), storedSettings);
    assert.equal(await page.$("[data-server-line]"), null);
  });

  it("leaves screenshots of the open menu in both themes and languages", async () => {
    await page.fill('[name="email"]', "kullanıcı@örnek.com");
    for (const lang of ["en", "tr"]) {
      await page.click(`[data-lang="${lang}"]`);
      for (const theme of ["dark", "light"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await page.focus('[name="email"]');
        await page.keyboard.press("Control+A");
        await rightClick('[name="email"]');
        await page.waitForSelector("[data-context-menu]");
        await page.evaluate(() => document.fonts.ready);
        await screenshot(page, path.join(shots, `text-menu-${theme}-${lang}.png`));
        await page.keyboard.press("Escape");
        await closed();
      }
    }
  });
});
