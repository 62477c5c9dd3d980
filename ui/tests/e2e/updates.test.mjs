// The updater in the real page: `vexlo-driver-test` (the updater pointed at
// the fake service over HTTPS, with throw-away keys made here) behind the
// bridge, the booted page's automatic check, and the pill, dialog and updates
// section through a probe, with screenshots of each state in both themes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildProbe, eventuallyEqual, launchBrowser, openWithProbe, repoRoot, screenshot, settled, startBridge, startFakeService, testDriverPath } from "./harness.mjs";

const shots = path.join(repoRoot, "build", "screenshots");
const manifestPath = "/downloads/latest.json";

describe("updates in the real page", () => {
  let keys;
  let service;
  let bridge;
  let browser;
  let page;
  let release;

  const base64 = (file) => readFileSync(file).toString("base64");
  /** The base64 minisign signature of the release, made with key `key`. */
  function sign(comment, key = "key") {
    execFileSync("minisign", ["-S", "-q", "-s", path.join(keys, `${key}.sec`), "-m", release, "-x", `${release}.minisig`, "-t", comment]);
    return base64(`${release}.minisig`);
  }
  /** Every check from now on finds 0.5.0 with this signature. */
  async function announce(signature) {
    await service.control("clear");
    await service.control("script", {
      method: "GET",
      path: manifestPath,
      repeat: 1000,
      body: {
        version: "0.5.0",
        notes: "## Faster start\n- Sign-in is **quicker**\n- `vexlo://` links open the right session\n\nThanks for testing.",
        pub_date: "2025-06-01T10:00:00Z",
        platforms: { "linux-x86_64": { url: `${service.origin}/dl/app.bin`, signature } },
      },
    });
  }
  const serve = (options = {}) => service.control("script", { method: "GET", path: "/dl/app.bin", file: release, ...options });
  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloUpdatesProbe[n](...a), [name, args]);
  const inProbe = (selector) => `[data-updates-probe] ${selector}, [role="dialog"] ${selector}`;
  const text = (selector) => page.$eval(selector, (el) => el.textContent);
  /** Screenshots of what is shown now, in both themes (and languages when given). */
  async function snap(name, langs = ["en"]) {
    for (const lang of langs) {
      for (const theme of ["dark", "light"]) {
        await probe("setTheme", theme);
        await probe("setLang", lang);
        await settled(page);
        await screenshot(page, path.join(shots, `update-${name}-${theme}${langs.length > 1 ? `-${lang}` : ""}.png`));
      }
    }
    await probe("setTheme", "dark");
    await probe("setLang", "en");
  }

  before(async () => {
    keys = mkdtempSync(path.join(tmpdir(), "vexlo-update-keys-"));
    execFileSync(path.join(repoRoot, "tests", "fixtures", "update_keys.sh"), [keys]);
    release = path.join(keys, "app.bin");
    writeFileSync(release, Buffer.alloc(1_000, 7));
    service = await startFakeService({
      tls: { cert: path.join(keys, "server.pem"), key: path.join(keys, "server.key"), ca: path.join(keys, "ca.pem") },
    });
    await announce(sign("version:0.5.0"));
    const settings = path.join(keys, "updater.json");
    writeFileSync(
      settings,
      JSON.stringify({ manifestUrl: service.origin + manifestPath, publicKey: base64(path.join(keys, "key.pub")), caFile: path.join(keys, "ca.pem") }),
    );
    bridge = await startBridge({ driver: testDriverPath, env: { VEXLO_TEST_UPDATER: settings } });
    browser = await launchBrowser();
    mkdirSync(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
    if (keys) rmSync(keys, { recursive: true, force: true });
  });

  it("the booted page checks by itself and shows the pill", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
    const booted = await context.newPage();
    await booted.goto(bridge.url);
    await booted.waitForSelector('[data-boot="ok"]');
    await booted.waitForSelector('[data-update-pill="available"]');
    assert.equal(await booted.$eval("[data-update-pill]", (el) => el.textContent), "Update available");
    assert.equal(await booted.$eval("[data-update-pill]", (el) => el.title), "Vexlo 0.5.0 is ready");
    await screenshot(booted, path.join(shots, "update-booted-pill-dark.png"));
    await context.close();
  });

  it("checks by hand, downloads with progress, cancels, verifies, and shows a bad signature", async () => {
    const bundle = await buildProbe("updates-probe.tsx");
    page = await openWithProbe(browser, bridge, bundle, "vexloUpdatesProbe");
    await page.setViewportSize({ width: 1280, height: 820 });
    await probe("show");
    await page.waitForSelector(inProbe("[data-updates-section]"));
    await probe("setCheckedAt", null);
    await eventuallyEqual(() => text(inProbe("[data-update-checked-at]")), "Not checked yet.");
    assert.equal(await page.$(inProbe("[data-update-pill]")), null);

    // A manual check finds the release: the section says so and the pill appears.
    await page.click(inProbe('[data-action="update-check"]'));
    await page.waitForSelector(inProbe('[data-update-status="available"]'));
    assert.match(await text(inProbe("[data-update-status]")), /Version 0\.5\.0 is ready\./);
    assert.match(await text(inProbe("[data-update-checked-at]")), /^Last checked: /);
    assert.equal(await text(inProbe('[data-update-pill="available"]')), "Update available");
    await snap("available");

    // The dialog: versions, the test-build note, the notes, and "Download update".
    await page.click(inProbe('[data-action="update-open"]'));
    await page.waitForSelector('[data-dialog="update"]');
    assert.equal(await text("[data-update-version]"), "0.5.0");
    assert.equal(await text("[data-update-current]"), "0.4.0");
    assert.match(await text("[data-update-testbuild]"), /install the new version from the download page/);
    assert.equal(await text('[data-action="update-install"]'), "Download update");
    assert.equal(await page.$eval("[data-update-notes] strong", (el) => el.textContent), "quicker");
    await snap("dialog");

    // 370 of 1,000 bytes, then a stall: 37 % in the pill and the dialog.
    await serve({ chunk: 370, interval_ms: 60_000 });
    await page.click('[data-action="update-install"]');
    await page.waitForSelector('[data-update-progress="37"]');
    assert.equal(await text(inProbe('[data-update-pill="downloading"]')), "Downloading 37%");
    assert.equal(await page.$eval('[role="progressbar"]', (el) => el.getAttribute("aria-valuenow")), "37");
    assert.match(await text("[data-update-progress]"), /370 B of 1,000 B/);
    assert.equal(await page.$eval(inProbe('[data-action="update-check"]'), (el) => el.disabled), true);
    await probe("setLang", "tr");
    await eventuallyEqual(() => text(inProbe('[data-update-pill="downloading"]')), "İndiriliyor %37");
    await probe("setLang", "en");
    await snap("downloading", ["en", "tr"]);

    // Cancel: back to the release, ready to download again.
    await page.click('[data-action="update-cancel"]');
    await page.waitForSelector('[data-action="update-install"]');
    await page.waitForSelector(inProbe('[data-update-pill="available"]'));

    // The whole file: verified, and Close is the only button.
    await serve();
    await page.click('[data-action="update-install"]');
    await page.waitForSelector("[data-update-verified]");
    assert.deepEqual(
      await page.$$eval('[data-dialog="update"] [data-action]', (els) => els.map((el) => el.getAttribute("data-action"))),
      ["update-close"],
    );
    assert.equal(await text('[data-action="update-close"]'), "Close");
    await snap("verified");
    await page.click('[data-action="update-close"]');
    await page.waitForSelector('[data-dialog="update"]', { state: "detached" });

    // A release signed with another key: the signature's text and "Try again".
    await announce(sign("version:0.5.0", "other"));
    await page.click(inProbe('[data-action="update-check"]'));
    await page.waitForFunction(() => window.vexloUpdatesProbe.state().install.phase === "idle");
    await page.click(inProbe('[data-update-pill="available"]'));
    await serve();
    await page.click('[data-action="update-install"]');
    await page.waitForSelector('[data-update-error="signature"]');
    assert.equal(
      await text("[data-update-error]"),
      "The downloaded file failed signature verification, so it was not installed.",
    );
    assert.equal(await text('[data-action="update-retry"]'), "Try again");
    await snap("signature-error");

    // "Later" closes; opening again shows the download button once more.
    await page.click('[data-action="update-later"]');
    await page.waitForSelector('[data-dialog="update"]', { state: "detached" });
    await page.click(inProbe('[data-update-pill="available"]'));
    await page.waitForSelector('[data-action="update-install"]');
    assert.equal(await page.$("[data-update-error]"), null);
  });

  it("draws the states a real download passes too quickly to see, and asks first while a run is active", async () => {
    const install = (change) => probe("patch", { install: { phase: "idle", downloaded: 0, total: null, error: null, ...change } });
    const actions = () => page.$$eval('[data-dialog="update"] [data-action]', (els) => els.map((el) => el.getAttribute("data-action")));
    if (!(await page.$('[data-dialog="update"]'))) await page.click(inProbe("[data-update-pill]"));
    await page.waitForSelector('[data-dialog="update"]');

    // Before the first progress report: 0 % in the pill, a pulsing bar without a figure.
    await install({ phase: "downloading" });
    await page.waitForSelector('[data-update-progress="-1"]');
    assert.equal(await text(inProbe('[data-update-pill="downloading"]')), "Downloading 0%");
    assert.equal(await page.$eval('[role="progressbar"]', (el) => el.hasAttribute("aria-valuenow")), false);
    assert.match(await text("[data-update-progress]"), /0 B downloaded$/);
    assert.equal(await text('[data-action="update-hide"]'), "Continue in background");
    await snap("starting");

    await install({ phase: "downloading", downloaded: 5_242_880, total: 10_485_760 });
    await page.waitForSelector('[data-update-progress="50"]');
    assert.match(await text("[data-update-progress]"), /5\.0 MB of 10\.0 MB$/);

    // Installing: no buttons at all, but the close action still closes.
    await install({ phase: "installing", downloaded: 10_485_760, total: 10_485_760 });
    await page.waitForSelector('[data-update-progress="100"]');
    assert.deepEqual(await actions(), []);
    assert.match(await text("[data-update-progress]"), /^Installing… Vexlo will close and reopen/);
    await snap("installing");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="update"]', { state: "detached" });

    // With a run active the download waits for a confirmation; "Later" leaves the run alone.
    await install({});
    await probe("setRun", true);
    await page.click(inProbe('[data-update-pill="available"]'));
    await page.click('[data-action="update-install"]');
    await page.waitForSelector("[data-update-confirm]");
    assert.deepEqual(await actions(), ["update-later", "update-confirm"]);
    assert.equal(await text('[data-action="update-confirm"]'), "Stop and update");
    await snap("confirm", ["en", "tr"]);
    await page.click('[data-action="update-later"]');
    await page.waitForSelector('[data-dialog="update"]', { state: "detached" });
    assert.equal(await probe("runSession"), "probe-run");
    await eventuallyEqual(async () => (await probe("state")).install.phase, "idle");
    await probe("setRun", false);

    // Notes that parse to nothing.
    const { info } = await probe("state");
    await probe("patch", { info: { ...info, notes: "  \n\n " } });
    await page.click(inProbe('[data-update-pill="available"]'));
    await page.waitForSelector('[data-dialog="update"]');
    assert.equal(await page.$("[data-update-notes]"), null);
    assert.match(await text('[data-dialog="update"]'), /No release notes for this version\./);
    await probe("patch", { info });
  });
});
