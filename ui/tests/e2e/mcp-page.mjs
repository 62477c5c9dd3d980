// Shared by the MCP screens' browser tests: the servers they define, the page
// with the MCP probe mounted, the commands it sends and the replies it gets
// over the bridge, and screenshots.
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

import { buildProbe, eventually, launchBrowser, loadWithProbe, repoRoot, screenshot, settled, startBridge } from "./harness.mjs";

export { projectKey } from "./harness.mjs";

const fixtures = path.join(repoRoot, "tests", "fixtures");
export const shots = path.join(repoRoot, "build", "screenshots");

/** The pinned reference server's entry script, run with `node` and "stdio". */
export const referenceEntry = path.join(fixtures, "mcp", "node_modules", "@modelcontextprotocol", "server-everything", "dist", "index.js");
export const referenceHttp = path.join(fixtures, "mcp", "serve_http.mjs");
export const fakeStdio = path.join(fixtures, "fake_mcp_stdio.py");

/** The arguments that run the fake stdio server with `script`. */
export const fakeArgs = (script) => [fakeStdio, "--script", JSON.stringify(script)];

/** A user server of the stored MCP document. */
export function userServer(name, command, args, extra = {}) {
  return { name, transport: { kind: "stdio", command, args, envKeys: [] }, enabled: true, disabledTools: [], timeoutSecs: 120, ...extra };
}

/** A JSON-RPC answer to the request being handled, written by a fake's rule. */
export const rpcAnswer = (member) => ({ out: `{"jsonrpc":"2.0","id":{id},${member}}\n` });
export const initializeResult = rpcAnswer('"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"fake","version":"1"}}');

/** Replaces a file whole (by a rename), so a fake never reads it half written. */
export function replaceFile(file, text) {
  writeFileSync(`${file}.new`, text);
  renameSync(`${file}.new`, file);
}

/**
 * The bridge (with `files` in its data folder and `env`), Chromium with a
 * clock of its own, and the page with the MCP probe mounted.
 */
export async function startMcpPage({ files = {}, env = {} } = {}) {
  const [script, bridge] = await Promise.all([buildProbe("mcp-probe.tsx"), startBridge({ files, env })]);
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme: "dark" });
  await context.clock.install();
  const page = await context.newPage();
  const sent = [];
  // The page and the probe each hold a connection of their own, whose ids
  // count apart: a reply belongs to the sent command of its own connection.
  const socketOf = new WeakMap();
  const replies = new WeakMap();
  page.on("websocket", (socket) => {
    const answered = new Map();
    replies.set(socket, answered);
    socket.on("framesent", (frame) => {
      try {
        const message = JSON.parse(String(frame.payload));
        if (message && typeof message === "object") socketOf.set(message, socket);
        sent.push(message);
      } catch {
        // not a wire text
      }
    });
    socket.on("framereceived", (frame) => {
      try {
        const message = JSON.parse(String(frame.payload));
        if (message.kind === "reply") answered.set(message.id, message);
      } catch {
        // not a wire text
      }
    });
  });
  const origin = new URL(bridge.url).origin;
  await page.route(`${origin}/e2e-vexloMcp.js`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: script }));
  await loadWithProbe(page, bridge, "vexloMcp");
  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloMcp[n](...a), [name, args]);
  await probe("mount");
  await page.waitForSelector('[data-boot="ok"]');

  const view = {
    bridge,
    page,
    probe,
    sent,
    /** The commands named `cmd` sent since index `from` of `sent`. */
    since: (from, cmd) => sent.slice(from).filter((message) => message.cmd === cmd),
    /** Waits for the page's `cmd` sent since `from` (the first, or the `nth`) and resolves with it. */
    async command(from, cmd, nth = 0) {
      await eventually(() => view.since(from, cmd).length > nth, `${cmd} to be sent`);
      return view.since(from, cmd)[nth];
    },
    /** Waits for the reply to a sent command. */
    async reply(message) {
      const answered = replies.get(socketOf.get(message));
      await eventually(() => answered?.has(message.id), `the reply to ${message.cmd}`);
      return answered.get(message.id);
    },
    /** Waits until the page has stored `count` overviews since it was loaded. */
    async stored(count) {
      const deadline = Date.now() + 60_000;
      while ((await probe("overviewsStored")) < count) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for overview ${count} to be stored`);
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    },
    /**
     * Advances the page's clock by `stepMs` at a time until `check` holds (a
     * generous bound of steps); for waits whose timer the page may set a little
     * after the answer that leads to it arrived.
     */
    async runUntil(check, stepMs, what) {
      for (let steps = 0; !(await check()); steps += 1) {
        if (steps >= 200) throw new Error(`${what} never happened`);
        await page.clock.runFor(stepMs);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
    card: (name) => page.locator(`[data-mcp-server="${name}"]`),
    /** Waits until server `name`'s card shows the state `state` of its badge. */
    async state(name, state) {
      await view.card(name).locator(`[data-status="${state}"]`).first().waitFor({ timeout: 60_000 });
    },
    /** Screenshots in both themes and both languages, as build/screenshots/mcp-NAME-THEME-LANG.png. */
    async shoot(name, { height = 820, locator = null } = {}) {
      mkdirSync(shots, { recursive: true });
      await page.setViewportSize({ width: 1280, height });
      for (const lang of ["en", "tr"]) {
        for (const theme of ["dark", "light"]) {
          await probe("look", theme, lang);
          await settled(page);
          if (locator) await locator().scrollIntoViewIfNeeded();
          await screenshot(page, path.join(shots, `mcp-${name}-${theme}-${lang}.png`));
        }
      }
      await probe("look", "dark", "en");
      await page.setViewportSize({ width: 1280, height: 820 });
    },
    async stop() {
      await context.close();
      await browser.close();
      await bridge.stop();
    },
  };
  return view;
}
