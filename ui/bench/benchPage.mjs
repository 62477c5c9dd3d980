// Shared by the page's benchmarks: the real page in Debian's Chromium through
// `vexlo-driver --serve`, with a benchmark module of the page's own sources
// loaded into it, which sets `window[global]` and draws the page's root with
// its `mount`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { bundleForPage, launchBrowser, startBridge } from "../tests/e2e/harness.mjs";

/** Opens the page with the module `entry` mounted (1280×820); `close` ends it all. */
export async function openBenchPage(entry, global) {
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-bench-"));
  const script = await bundleForPage(entry, dir);
  const bridge = await startBridge();
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close();
    await bridge.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    await page.route(`${new URL(bridge.url).origin}/e2e-bench.js`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: script }));
    await page.goto(bridge.url);
    await page.waitForSelector('[data-boot="ok"]', { timeout: 30_000 });
    await page.addScriptTag({ url: "/e2e-bench.js", type: "module" });
    await page.waitForFunction((name) => window[name] !== undefined, global);
    await page.evaluate((name) => window[name].mount(), global);
    await page.waitForSelector('[data-boot="ok"]');
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}
