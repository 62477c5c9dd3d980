// Shared by the browser tests: starts `vexlo-driver --serve` (the real
// router behind a loopback bridge) in its own temporary folders and drives
// Debian's Chromium through playwright-core. Never a downloaded browser.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, realpathSync, renameSync, rmSync, writeFileSync, writeSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";

import { chromium } from "playwright-core";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
export const driverPath = process.env.VEXLO_DRIVER ?? path.join(repoRoot, "build", "vexlo-driver");
/** The driver of the updater's tests, built beside the shipped one. */
export const testDriverPath = path.join(path.dirname(driverPath), "vexlo-driver-test");
export const chromiumPath = process.env.VEXLO_CHROMIUM ?? "/usr/bin/chromium";

/** The e-mail the browser tests sign in with, and the id the fake service gives its user. */
export const e2eEmail = "e2e@example.com";
export const userId = `usr-${createHash("sha256").update(e2eEmail).digest("hex").slice(0, 16)}`;

function fnv1a32(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
  return hash;
}

function fnv1a64(bytes) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of bytes) hash = BigInt.asUintN(64, (hash ^ BigInt(byte)) * 0x100000001b3n);
  return hash;
}

/** The start of the test user's storage buckets, and the bucket of the chats. */
export const bucketPrefix = `u${fnv1a32(userId).toString(16).padStart(8, "0")}-`;
export const chatBucket = `${bucketPrefix}chat`;

/** The key of a project folder, as the native side makes it. */
export function projectKey(folder) {
  return `p${fnv1a64(Buffer.from(realpathSync(folder), "utf8")).toString(16).padStart(16, "0")}`;
}

/** The data folder of a bridge started in `dir`. */
export function dataDir(dir) {
  return path.join(dir, "data", "app.vexlo.desktop");
}

/**
 * Makes the bridge's own XDG folders open every http and https address with a
 * handler that only appends it to `opened.log` in `dir`: no browser ever starts.
 */
function installLinkRecorder(dir) {
  const recorder = path.join(dir, "record-link");
  writeFileSync(recorder, `#!/bin/sh\nfor link in "$@"; do printf '%s\\n' "$link" >> '${path.join(dir, "opened.log")}'; done\n`, { mode: 0o755 });
  mkdirSync(path.join(dir, "data", "applications"), { recursive: true });
  writeFileSync(
    path.join(dir, "data", "applications", "vexlo-link-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(path.join(dir, "config"), { recursive: true });
  writeFileSync(
    path.join(dir, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=vexlo-link-recorder.desktop\nx-scheme-handler/https=vexlo-link-recorder.desktop\n",
  );
}

/**
 * Starts the bridge; resolves once it printed its address. `files` are
 * written into the data folder first (relative path -> text). Secrets stay in
 * memory (unless `memoryCredentials` is false: then the system keyring keeps
 * them); web addresses the app opens are only recorded (`opened`).
 */
export async function startBridge({ env = {}, args = [], files = {}, driver = driverPath, memoryCredentials = true } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-e2e-"));
  // The bridge's home exists, as a user's does (user servers run in it).
  mkdirSync(path.join(dir, "home"));
  installLinkRecorder(dir);
  for (const [name, text] of Object.entries(files)) {
    const target = path.join(dataDir(dir), name);
    mkdirSync(path.dirname(target), { recursive: true, mode: 0o700 });
    writeFileSync(target, text);
  }
  const child = spawn(driver, ["--serve", ...(memoryCredentials ? ["--memory-credentials"] : []), ...args], {
    env: {
      ...Object.fromEntries(Object.entries(process.env).filter(([k]) => k !== "VEXLO_API_URL")),
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      HOME: path.join(dir, "home"),
      ...env,
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("the bridge did not start in time")), 30_000);
    rl.once("line", (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once("exit", (code) => reject(new Error(`the bridge ended early with ${code}`)));
  });
  const match = /^listening (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+))$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return {
    url: match[1],
    port: Number(match[2]),
    token: match[3],
    dir,
    /** The web addresses the app handed to the system so far, in order. */
    opened() {
      const log = path.join(dir, "opened.log");
      return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** How long a wait for a state of the page may take before the test fails. */
export const stateTimeout = 60_000;

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Every wait of a context for a state the page draws may take a minute: a
  // heavy page on two loaded cores draws many times slower than here.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(stateTimeout);
    return context;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.context().setDefaultTimeout(stateTimeout);
    return page;
  };
  return browser;
}


/** A plain HTTP GET (or WebSocket upgrade attempt) with its own headers. */
export function rawGet(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path: target, method: "GET", headers });
    req.on("response", (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: Buffer.alloc(0) });
    });
    req.on("error", reject);
    req.end();
  });
}

export function upgradeHeaders(origin) {
  return {
    Origin: origin,
    Connection: "Upgrade",
    Upgrade: "websocket",
    "Sec-WebSocket-Version": "13",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
  };
}

/**
 * Starts a loopback server of the tests (`command` with `args`) that prints
 * its port as its first line; resolves with the port and a `stop`.
 */
export async function startLoopbackServer(command, args, { env = {} } = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, ...env } });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path.basename(args[0] ?? command)} did not start in time`)), 30_000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolve(Number(line.trim()));
    });
    child.once("exit", (code) => reject(new Error(`${path.basename(args[0] ?? command)} ended early with ${code}`)));
  });
  return {
    port,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}

/**
 * Starts tests/fixtures/fake_service.py (on `port`, else any), or another
 * fixture of its kind such as fake_mcp_http.py; resolves with its origin and control calls.
 * With `tls` ({cert, key, ca}: PEM file paths) it serves HTTPS, trusted through `ca`.
 */
export async function startFakeService({ port: wanted = 0, fixture = "fake_service.py", tls = null } = {}) {
  const script = path.join(repoRoot, "tests", "fixtures", fixture);
  const tlsArgs = tls ? ["--tls-cert", tls.cert, "--tls-key", tls.key] : [];
  const { port, stop } = await startLoopbackServer("/usr/bin/python3", [script, "--port", String(wanted), ...tlsArgs]);
  const control = async (name, body) => {
    if (tls) return tlsControl(port, readFileSync(tls.ca), name, body);
    const response = await fetch(`http://127.0.0.1:${port}/__control/${name}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.json();
  };
  return { origin: `${tls ? "https" : "http"}://127.0.0.1:${port}`, port, control, stop };
}

/** One control call of the fake service over HTTPS, trusting `ca` only. */
function tlsControl(port, ca, name, body) {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? "" : JSON.stringify(body);
    const req = https.request(
      { host: "127.0.0.1", port, path: `/__control/${name}`, method: "POST", ca, headers: { "content-type": "application/json", "content-length": Buffer.byteLength(text) } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve(JSON.parse(Buffer.concat(chunks).toString("utf8"))));
      },
    );
    req.on("error", reject);
    req.end(text);
  });
}

/**
 * Bundles a module of the page's own sources into one script for a test to
 * load into the page: the screens the page loads on first use are inlined
 * (they still load lazily, from the same script).
 */
export async function bundleForPage(entry, outDir) {
  await build({
    configFile: false,
    logLevel: "silent",
    root: path.resolve(here, "../.."),
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry, formats: ["es"], fileName: () => "bundle.js" },
      rolldownOptions: { output: { codeSplitting: false } },
    },
  });
  return readFileSync(path.join(outDir, "bundle.js"), "utf8");
}

async function bundleProbe(entry) {
  const outDir = mkdtempSync(path.join(tmpdir(), "vexlo-probe-"));
  try {
    return await bundleForPage(path.join(here, entry), outDir);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

/** Whether process `pid` still runs. */
function running(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

/**
 * The bundle of probe `entry`, from the folder VEXLO_PROBE_CACHE names when
 * it is set (the browser suite sets one per run, so that its test files,
 * each a process of its own, build each probe once between them). The first
 * process to ask holds the entry's lock (a file naming its process) while it
 * builds; the others wait for the bundle, or take the lock over from a
 * holder that ended without one.
 */
async function cachedProbe(entry) {
  const cache = process.env.VEXLO_PROBE_CACHE;
  if (!cache) return bundleProbe(entry);
  mkdirSync(cache, { recursive: true });
  const file = path.join(cache, `${entry}.js`);
  const lock = `${file}.lock`;
  // A holder that runs on yet never ends its build (a pid taken over by
  // another process, a lock left empty by one that died as it made it) is
  // waited for five minutes at most: then this process builds its own.
  const giveUpAt = Date.now() + 300_000;
  for (;;) {
    if (existsSync(file)) return readFileSync(file, "utf8");
    if (Date.now() > giveUpAt) return bundleProbe(entry);
    let fd = null;
    try {
      fd = openSync(lock, "wx");
    } catch {
      const holder = Number.parseInt(readTextOr(lock, ""), 10);
      // A lock still empty is being written: only a named holder that ended is passed over.
      if (holder > 0 && !running(holder)) rmSync(lock, { force: true });
      else await new Promise((resolve) => setTimeout(resolve, 100));
      continue;
    }
    try {
      writeSync(fd, String(process.pid));
      const text = await bundleProbe(entry);
      const part = `${file}.${process.pid}.part`;
      writeFileSync(part, text);
      renameSync(part, file);
      return text;
    } finally {
      closeSync(fd);
      rmSync(lock, { force: true });
    }
  }
}

function readTextOr(file, fallback) {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return fallback;
  }
}

const probes = new Map();

/** Bundles a probe module (built from the engine's own sources) into one script, once per process (and per run: cachedProbe). */
export function buildProbe(entry) {
  if (!probes.has(entry)) probes.set(entry, cachedProbe(entry));
  return probes.get(entry);
}

/** A `beforeLoad` of `openWithProbe`: every wire text the page sends is parsed into `commands`. */
export function recordCommands(commands) {
  return (page) =>
    page.on("websocket", (socket) =>
      socket.on("framesent", (frame) => {
        try {
          commands.push(JSON.parse(String(frame.payload)));
        } catch {
          // not a wire text
        }
      }),
    );
}

/**
 * Opens the bridge's page in a new tab and loads the probe script into it,
 * served from the page's own origin so that the page's policy admits it;
 * resolves with the page once `window[global]` exists. `beforeLoad` sees the
 * page before it loads.
 */
export async function openWithProbe(browser, bridge, probe, global, beforeLoad = () => {}) {
  const page = await browser.newPage();
  await page.route(`${new URL(bridge.url).origin}/e2e-${global}.js`, (route) =>
    route.fulfill({ status: 200, contentType: "text/javascript", body: probe }),
  );
  beforeLoad(page);
  await loadWithProbe(page, bridge, global);
  return page;
}

/** Loads (or reloads) the bridge's page in a tab of `openWithProbe`, and its probe again. */
export async function loadWithProbe(page, bridge, global) {
  await page.goto(bridge.url);
  await page.waitForSelector('[data-boot="ok"]');
  await page.addScriptTag({ url: `/e2e-${global}.js`, type: "module" });
  await page.waitForFunction((name) => window[name] !== undefined, global);
}

/** Calls one command over a WebSocket of its own, opened from the bridge's page `page`. */
export function bridgeCommand(page, bridge, cmd, args = {}) {
  return page.evaluate(
    ({ port, token, cmd: name, args: values }) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${token}`);
        ws.onerror = () => reject(new Error("websocket failed"));
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: name, args: values }));
        ws.onmessage = (e) => {
          const message = JSON.parse(e.data);
          if (message.kind !== "reply") return;
          ws.close();
          resolve(message);
        };
      }),
    { port: bridge.port, token: bridge.token, cmd, args },
  );
}

/** Resolves once `check` holds, polling; fails after a generous bound. */
export async function eventually(check, what) {
  const deadline = Date.now() + 60_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/**
 * Resolves once `read()` (which may be async) gives `expected` (deeply and
 * strictly equal), polling; fails with the last value after a generous bound.
 */
export async function eventuallyEqual(read, expected, what) {
  const deadline = Date.now() + 60_000;
  let value = await read();
  while (!isDeepStrictEqual(value, expected)) {
    if (Date.now() > deadline) assert.deepEqual(value, expected, what);
    await new Promise((resolve) => setTimeout(resolve, 25));
    value = await read();
  }
}

/**
 * Whether this run keeps screenshots of the screens (scripts/screenshots asks
 * for them with VEXLO_SCREENSHOTS=1): the test command makes none, as nothing
 * in it reads them, but its tests still bring up every state they would show.
 */
export const screenshotsWanted = process.env.VEXLO_SCREENSHOTS === "1";

/** Saves a screenshot of `target` (a page or a locator) as `file` when screenshots are asked for; else nothing. */
export async function screenshot(target, file) {
  if (!screenshotsWanted) return;
  mkdirSync(path.dirname(file), { recursive: true });
  await target.screenshot({ path: file });
}

/** Waits until every finite animation has ended and the fonts are in (spinners run on). */
export function settled(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ).then(() => document.fonts.ready),
  );
}
