// The page's foundation in Chromium through the bridge: themes by computed
// style, fonts loaded only when needed, nothing fetched from elsewhere,
// reduced motion, dialog layers and focus, the browser guards, and
// screenshots of every component in both themes and both languages.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildProbe, launchBrowser, repoRoot, screenshot, settled, startBridge } from "./harness.mjs";

const shots = path.join(repoRoot, "build", "screenshots");

describe("the page's foundation", () => {
  let bridge;
  let browser;
  let gallery;

  before(async () => {
    gallery = await buildProbe("gallery.tsx");
    bridge = await startBridge();
    browser = await launchBrowser();
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  /** A booted page; with `withGallery` the gallery replaces the booted screen. */
  async function openPage({ withGallery = false, colorScheme = "dark", reducedMotion = "no-preference" } = {}) {
    const context = await browser.newContext({ colorScheme, reducedMotion, viewport: { width: 1280, height: 820 } });
    const page = await context.newPage();
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    page.on("websocket", (socket) => requests.push(socket.url()));
    await page.route(`${new URL(bridge.url).origin}/e2e-gallery.js`, (route) =>
      route.fulfill({ status: 200, contentType: "text/javascript", body: gallery }),
    );
    await page.goto(bridge.url);
    await page.waitForSelector('[data-boot="ok"]');
    if (withGallery) {
      await page.addScriptTag({ url: "/e2e-gallery.js", type: "module" });
      await page.waitForFunction(() => window.vexloGallery !== undefined);
      await page.evaluate(() => window.vexloGallery.show());
      await page.waitForSelector("[data-gallery]");
    }
    return { page, requests, close: () => context.close() };
  }

  it("chooses the theme by attribute, and by the system without one", async () => {
    const cases = [
      ["dark", "dark", "#1f1e1c", "rgb(31, 30, 28)", "dark"],
      ["dark", "light", "#f6f4ef", "rgb(246, 244, 239)", "light"],
      ["light", "dark", "#1f1e1c", "rgb(31, 30, 28)", "dark"],
      ["light", "light", "#f6f4ef", "rgb(246, 244, 239)", "light"],
      ["dark", null, "#1f1e1c", "rgb(31, 30, 28)", "dark"],
      ["light", null, "#f6f4ef", "rgb(246, 244, 239)", "light"],
    ];
    for (const colorScheme of ["dark", "light"]) {
      const { page, close } = await openPage({ colorScheme });
      for (const [system, attribute, bg, body, scheme] of cases.filter(([s]) => s === colorScheme)) {
        const got = await page.evaluate((value) => {
          const html = document.documentElement;
          if (value === null) html.removeAttribute("data-theme");
          else html.setAttribute("data-theme", value);
          const style = getComputedStyle(html);
          return [style.getPropertyValue("--bg").trim(), getComputedStyle(document.body).backgroundColor, style.colorScheme];
        }, attribute);
        assert.deepEqual(got, [bg, body, scheme], `system ${system}, data-theme ${attribute}`);
      }
      await close();
    }
  });

  it("loads a Turkish face only once one of its letters is on screen, and nothing from elsewhere", async () => {
    const { page, requests, close } = await openPage();
    const fonts = () => requests.filter((url) => url.endsWith(".woff2")).map((url) => /^(sans|display|mono)-(latin|tr)-/.exec(path.basename(url))?.[0].slice(0, -1));
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(fonts().sort(), ["display-latin", "sans-latin"]);
    await page.evaluate(() => {
      const p = document.createElement("p");
      p.textContent = "İstanbul";
      document.body.appendChild(p);
    });
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family === "VexloSans" && f.unicodeRange.includes("U+11E") && f.status === "loaded"));
    assert.ok(fonts().includes("sans-tr"));
    assert.ok(!fonts().includes("display-tr") && !fonts().includes("mono-tr"));
    const own = new URL(bridge.url);
    for (const url of requests) {
      const u = new URL(url);
      assert.equal(u.host, own.host, url);
    }
    await close();
  });

  it("shortens every animation to 0.01 ms when reduced motion is asked for", async () => {
    const { page, close } = await openPage({ withGallery: true, reducedMotion: "reduce" });
    await page.evaluate(() => window.vexloGallery.toasts());
    const styles = await page.$eval("[data-toast]", (el) => {
      const s = getComputedStyle(el);
      return [s.animationDuration, s.animationIterationCount];
    });
    assert.deepEqual(styles, ["1e-05s", "1"]);
    await close();
  });

  it("closes one dialog layer per Escape, focuses the first field, and closes only on a press on the backdrop", async () => {
    const { page, close } = await openPage({ withGallery: true });
    await page.evaluate(() => window.vexloGallery.openLayer("modal"));
    // An enabled input before the element marked data-autofocus takes the focus.
    await page.waitForFunction(() => document.activeElement?.closest('[data-dialog="outer"]'));
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "INPUT");
    await page.evaluate(() => window.vexloGallery.openLayer("confirm"));
    await page.waitForSelector('[data-dialog="confirm"]');
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="confirm"]', { state: "detached" });
    assert.ok(await page.$('[data-dialog="outer"]'));
    // A selection dragged from inside the panel onto the backdrop keeps it open.
    const panel = await page.$('[data-dialog="outer"]');
    const box = await panel.boundingBox();
    await page.mouse.move(box.x + 30, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.ok(await page.$('[data-dialog="outer"]'));
    await page.mouse.click(5, 400);
    await page.waitForSelector('[data-dialog="outer"]', { state: "detached" });
    await page.evaluate(() => window.vexloGallery.openLayer("modal"));
    // Escape reaches the dialog once its layer holds the focus.
    await page.waitForFunction(() => document.activeElement?.closest('[data-dialog="outer"]'));
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="outer"]', { state: "detached" });
    await close();
  });

  it("swallows the browser's keys, zoom, drags, drops and middle clicks, and passes the rest", async () => {
    const { page, close } = await openPage();
    const keys = [
      ["r", { ctrlKey: true }, true],
      ["R", { ctrlKey: true, shiftKey: true }, true],
      ["F5", {}, true],
      ["p", { ctrlKey: true }, true],
      ["P", { ctrlKey: true, shiftKey: true }, true],
      ["f", { ctrlKey: true }, true],
      ["+", { ctrlKey: true, code: "Equal" }, true],
      ["0", { metaKey: true, code: "Digit0" }, true],
      ["F12", {}, true],
      ["I", { ctrlKey: true, shiftKey: true }, true],
      ["J", { ctrlKey: true, shiftKey: true }, true],
      ["C", { ctrlKey: true, shiftKey: true, altKey: true }, true],
      ["j", { ctrlKey: true }, true],
      ["ArrowLeft", { altKey: true }, true],
      ["BrowserBack", {}, true],
      ["F", { ctrlKey: true, shiftKey: true }, false],
      ["c", { ctrlKey: true }, false],
      ["v", { ctrlKey: true }, false],
      ["a", { ctrlKey: true }, false],
      ["z", { ctrlKey: true }, false],
      // Ctrl+K is the page's own shortcut (the command palette).
      ["k", { ctrlKey: true }, true],
      ["ArrowLeft", { altKey: true, ctrlKey: true }, false],
      ["r", {}, false],
    ];
    const prevented = await page.evaluate(
      (cases) => cases.map(([key, init]) => !window.dispatchEvent(new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true, ...init }))),
      keys,
    );
    assert.deepEqual(
      prevented.map((p, i) => [keys[i][0], keys[i][1], p]),
      keys.map(([key, init, blocked]) => [key, init, blocked]),
    );
    const others = await page.evaluate(() => {
      const input = document.createElement("input");
      const div = document.createElement("div");
      document.body.append(input, div);
      const fire = (target, event) => !target.dispatchEvent(event);
      const drag = (type, target) => fire(target, new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      return {
        ctrlWheel: fire(div, new WheelEvent("wheel", { ctrlKey: true, bubbles: true, cancelable: true })),
        wheel: fire(div, new WheelEvent("wheel", { bubbles: true, cancelable: true })),
        middle: fire(div, new MouseEvent("mousedown", { button: 1, bubbles: true, cancelable: true })),
        left: fire(div, new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true })),
        dragDiv: drag("dragstart", div),
        dragInput: drag("dragstart", input),
        dropDiv: drag("drop", div),
        dropInput: drag("drop", input),
      };
    });
    assert.deepEqual(others, {
      ctrlWheel: true,
      wheel: false,
      middle: true,
      left: false,
      dragDiv: true,
      dragInput: false,
      dropDiv: true,
      dropInput: false,
    });
    await close();
  });

  it("leaves screenshots of every component in both themes and both languages", async () => {
    const { page, close } = await openPage({ withGallery: true });
    for (const theme of ["dark", "light"]) {
      for (const lang of ["en", "tr"]) {
        await page.evaluate(([t, l]) => {
          window.vexloGallery.setTheme(t);
          window.vexloGallery.setLang(l);
          window.vexloGallery.openLayer("none");
          window.vexloGallery.toasts();
        }, [theme, lang]);
        await settled(page);
        await screenshot(page, path.join(shots, `gallery-${theme}-${lang}.png`));
        await page.$eval("[data-gallery]", (el) => el.scrollTo(0, el.scrollHeight));
        await screenshot(page, path.join(shots, `gallery-${theme}-${lang}-end.png`));
        await page.$eval("[data-gallery]", (el) => el.scrollTo(0, 0));
        await page.evaluate(() => window.vexloGallery.openLayer("modal"));
        await page.waitForSelector('[data-dialog="outer"]');
        await page.evaluate(() => window.vexloGallery.openLayer("confirm"));
        await page.waitForSelector('[data-dialog="confirm"]');
        await settled(page);
        await screenshot(page, path.join(shots, `dialog-${theme}-${lang}.png`));
      }
    }
    // Values are text, never markup.
    assert.equal(await page.$eval('[data-toast="info"]', (el) => el.textContent), "<b>x</b>");
    await close();
  });
});
