// Every probe page holds one app: a probe draws the page from its own copy
// of the sources, and the page's own app must be gone by then (its window
// key listener and its dialogs with it). Ctrl+K, handled by the app's one
// window listener, shows exactly one palette where the probe draws an app,
// and none where it draws no app of its own.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { startAccountScreens } from "./account-page.mjs";
import { startConversation } from "./conversation-page.mjs";
import { bundleForPage, buildProbe, launchBrowser, openWithProbe, startBridge } from "./harness.mjs";
import { startMcpPage } from "./mcp-page.mjs";
import { startRunPage } from "./run-page.mjs";
import { startScreens } from "./screens-page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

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

async function galleryBundle() {
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-gallery-"));
  try {
    return await bundleForPage(path.join(here, "gallery.tsx"), dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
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
  ["gallery", () => startBareProbe(galleryBundle, "vexloGallery", "show"), 0],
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
      await page.waitForSelector('[data-boot="ok"]', { timeout: 30_000 });
      await page.keyboard.press("Control+k");
      await page.waitForSelector('[data-dialog="palette"]');
      assert.equal(await page.locator('[data-dialog="palette"]').count(), 1);
    } finally {
      await page.close();
      await bridge.stop();
    }
  });

  for (const [name, start, palettes] of probePages) {
    it(`${name} holds one app: Ctrl+K shows ${palettes} palette${palettes === 1 ? "" : "s"}`, async () => {
      const { page, stop } = await start();
      try {
        // A key press is a discrete event: every listener's dialog is drawn
        // before the press is done.
        await page.keyboard.press("Control+k");
        if (palettes > 0) await page.waitForSelector('[data-dialog="palette"]');
        assert.equal(await page.locator('[data-dialog="palette"]').count(), palettes);
      } finally {
        await stop();
      }
    });
  }
});
