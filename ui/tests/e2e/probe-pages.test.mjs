// Every probe page holds one app: a probe draws the page from its own copy
// of the sources, and the page's own app must be gone by then (its window
// key listener and its dialogs with it). Ctrl+K, handled by the app's one
// window listener, shows exactly one palette where the probe draws an app,
// and none where it draws no app of its own.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startAccountScreens } from "./account-page.mjs";
import { startConversation } from "./conversation-page.mjs";
import { buildProbe, eventually, launchBrowser, openWithProbe, startBridge } from "./harness.mjs";
import { startMcpPage } from "./mcp-page.mjs";
import { startRunPage } from "./run-page.mjs";
import { startScreens } from "./screens-page.mjs";

/** A page drawn by a probe script that draws no app (only screens of it) over a plain bridge. */
async function startBareProbe(bundle, global, show) {
  const bridge = await startBridge();
  const browser = await launchBrowser();
  const page = await openWithProbe(browser, bridge, await bundle(), global);
  await page.evaluate(([name, method]) => window[name][method](), [global, show]);
  return {
    page,
    async stop() {
      await browser.close();
      await bridge.stop();
    },
  };
}

// [probe page, start (resolves with {page, stop}), palettes Ctrl+K shows]
const probePages = [
  [
    "screens-probe",
    async () => {
      const env = await startScreens();
      const view = await env.open();
      return { page: view.page, stop: () => env.stop() };
    },
    1,
  ],
  [
    "conversation-probe",
    async () => {
      const suite = await startConversation();
      return { page: suite.view.page, stop: () => suite.stop() };
    },
    1,
  ],
  ["run-probe", async () => startRunPage(), 1],
  ["mcp-probe", async () => startMcpPage(), 1],
  [
    "account-probe",
    async () => {
      const env = await startAccountScreens();
      const view = await env.open({ email: "e2e@example.com" });
      return { page: view.page, stop: () => env.stop() };
    },
    1,
  ],
  ["updates-probe", () => startBareProbe(() => buildProbe("updates-probe.tsx"), "vexloUpdatesProbe", "show"), 0],
  ["gallery", () => startBareProbe(() => buildProbe("gallery.tsx"), "vexloGallery", "show"), 0],
];

describe("probe pages", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  it("the page as it is shows one palette on Ctrl+K", async () => {
    const bridge = await startBridge();
    const page = await browser.newPage();
    try {
      await page.goto(bridge.url);
      await page.waitForSelector('[data-boot="ok"]');
      await page.keyboard.press("Control+k");
      await page.waitForSelector('[data-dialog="palette"]');
      assert.equal(await page.locator('[data-dialog="palette"]').count(), 1);
    } finally {
      await page.close();
      await bridge.stop();
    }
  });

  /**
   * The number of palettes once the page is quiet: an app whose palette is in
   * a chunk loaded on first use draws it only once the chunk is in, so the
   * count is read after the page's requests have ended and it held for half
   * a second (of this process's time: some pages run on a paused clock).
   */
  async function palettesWhenQuiet(page, inFlight) {
    const count = () => page.locator('[data-dialog="palette"]').count();
    await eventually(() => inFlight.size === 0, "the page's requests to end");
    let last = await count();
    for (let since = Date.now(); Date.now() - since < 500; ) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const now = await count();
      if (now !== last || inFlight.size > 0) since = Date.now();
      last = now;
    }
    return last;
  }

  for (const [name, start, palettes] of probePages) {
    it(`${name} holds one app: Ctrl+K shows ${palettes} palette${palettes === 1 ? "" : "s"}`, async () => {
      const { page, stop } = await start();
      const inFlight = new Set();
      page.on("request", (request) => inFlight.add(request));
      for (const ended of ["requestfinished", "requestfailed"]) page.on(ended, (request) => inFlight.delete(request));
      try {
        await page.keyboard.press("Control+k");
        if (palettes > 0) await page.waitForSelector('[data-dialog="palette"]');
        assert.equal(await palettesWhenQuiet(page, inFlight), palettes);
      } finally {
        await stop();
      }
    });
  }
});
