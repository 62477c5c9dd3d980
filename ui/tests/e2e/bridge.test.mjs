// The real page against the real native commands, through the bridge.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { dataDir, launchBrowser, rawGet, repoRoot, startBridge, upgradeHeaders } from "./harness.mjs";

const configuredPolicy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-src 'none'; worker-src 'none'; media-src 'none'";

/** The policy the bridge must send: script hashes of the built page, its own ws origin. */
function expectedPolicy(port) {
  const assets = path.join(repoRoot, "ui", "dist", "assets");
  const hashes = readdirSync(assets)
    .filter((f) => f.endsWith(".js"))
    .sort()
    .map((f) => `'sha256-${createHash("sha256").update(readFileSync(path.join(assets, f))).digest("base64")}'`);
  return configuredPolicy
    .replace("script-src 'self'", ["script-src 'self'", ...hashes].join(" "))
    .replace("connect-src ipc: http://ipc.localhost", `connect-src ipc: http://ipc.localhost ws://127.0.0.1:${port}`);
}

describe("the bridge", () => {
  let bridge;
  let browser;

  before(async () => {
    bridge = await startBridge();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("boots the page through its command layer with no policy violation", async () => {
    const page = await browser.newPage();
    const problems = [];
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(m.text());
    });
    page.on("pageerror", (e) => problems.push(String(e)));
    await page.goto(bridge.url);
    await page.waitForSelector('[data-boot="ok"]');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("round-trips commands from the page and refuses one outside the permission list", async () => {
    const page = await browser.newPage();
    await page.goto(bridge.url);
    const replies = await page.evaluate(async ({ port, token }) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${token}`);
      const got = new Map();
      await new Promise((resolve, reject) => {
        ws.onopen = resolve;
        ws.onerror = () => reject(new Error("websocket failed"));
      });
      const done = new Promise((resolve) => {
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.kind === "reply") got.set(m.id, m);
          if (got.size === 4) resolve();
        };
      });
      ws.send(JSON.stringify({ id: 1, cmd: "settings_read", args: {} }));
      ws.send(JSON.stringify({ id: 2, cmd: "plugin:dialog|open", args: {} }));
      ws.send(JSON.stringify({ id: 3, cmd: "shell_settings_get", args: {} }));
      ws.send(JSON.stringify({ id: 4, cmd: "host_window_is_maximized", args: {} }));
      await done;
      ws.close();
      return [...got.values()].sort((a, b) => a.id - b.id);
    }, { port: bridge.port, token: bridge.token });
    assert.equal(replies[0].ok, true);
    assert.deepEqual(replies[1], {
      kind: "reply",
      id: 2,
      ok: false,
      value: "Command plugin:dialog|open not allowed by ACL",
    });
    assert.equal(replies[2].ok, true);
    assert.equal(replies[2].value.startHidden, false);
    assert.equal(replies[2].value.linkScheme, "vexlo");
    assert.deepEqual(replies[3], { kind: "reply", id: 4, ok: true, value: false });
    await page.close();
  });

  it("serves the security policy exactly, and index.html for unknown paths", async () => {
    const root = await rawGet(bridge.port, "/?token=" + bridge.token);
    assert.equal(root.status, 200);
    assert.equal(root.headers["content-security-policy"], expectedPolicy(bridge.port));
    assert.match(root.headers["content-type"], /^text\/html/);
    const index = readFileSync(path.join(repoRoot, "ui", "dist", "index.html"));
    assert.deepEqual(root.body, index);
    const other = await rawGet(bridge.port, "/no/such/file");
    assert.equal(other.status, 200);
    assert.deepEqual(other.body, index);
    const script = readdirSync(path.join(repoRoot, "ui", "dist", "assets")).find((f) => f.endsWith(".js"));
    const js = await rawGet(bridge.port, `/assets/${script}`);
    assert.match(js.headers["content-type"], /javascript/);
    assert.equal(js.headers["content-security-policy"], undefined);
  });

  it("accepts the WebSocket only from its own origin with its token", async () => {
    const own = `http://127.0.0.1:${bridge.port}`;
    const cases = [
      [`/ws?token=${bridge.token}`, upgradeHeaders(own), 101],
      [`/ws?token=${bridge.token}x`, upgradeHeaders(own), 403],
      ["/ws", upgradeHeaders(own), 403],
      [`/ws?token=${bridge.token}`, upgradeHeaders("http://localhost:" + bridge.port), 403],
      [`/ws?token=${bridge.token}`, upgradeHeaders("null"), 403],
      [`/ws?token=${bridge.token}`, { ...upgradeHeaders(own), Origin: undefined }, 403],
    ];
    for (const [target, headers, status] of cases) {
      const clean = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== undefined));
      const r = await rawGet(bridge.port, target, clean);
      assert.equal(r.status, status, `${target} from ${clean.Origin}`);
    }
    const wrongHost = await rawGet(bridge.port, "/", { Host: "attacker.example" });
    assert.equal(wrongHost.status, 421);
  });
});

/** Calls commands over the bridge's WebSocket from inside the page. */
async function callFromPage(page, bridge, calls) {
  return page.evaluate(
    async ({ port, token, calls }) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${token}`);
      await new Promise((resolve, reject) => {
        ws.onopen = resolve;
        ws.onerror = () => reject(new Error("websocket failed"));
      });
      const got = new Map();
      const done = new Promise((resolve) => {
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.kind === "reply") got.set(m.id, m);
          if (got.size === calls.length) resolve();
        };
      });
      calls.forEach(([cmd, args], i) => ws.send(JSON.stringify({ id: i + 1, cmd, args })));
      await done;
      ws.close();
      return calls.map((_, i) => got.get(i + 1));
    },
    { port: bridge.port, token: bridge.token, calls },
  );
}

describe("the service origin at start, seen through server_get", () => {
  const stored = JSON.stringify({ base: "https://stored.example" });
  const cases = [
    { name: "the variable wins over server.json", env: "http://127.0.0.1:8080", base: "http://127.0.0.1:8080", fromEnv: true },
    { name: "an invalid variable falls back to server.json", env: "https://x.example/path", base: "https://stored.example", fromEnv: false },
    { name: "without the variable server.json applies", env: undefined, base: "https://stored.example", fromEnv: false },
  ];
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  for (const c of cases) {
    it(c.name, async () => {
      const env = c.env === undefined ? {} : { VEXLO_API_URL: c.env };
      const bridge = await startBridge({ env, files: { "server.json": stored } });
      try {
        const page = await browser.newPage();
        await page.goto(bridge.url);
        const [reply] = await callFromPage(page, bridge, [["server_get", {}]]);
        assert.equal(reply.ok, true);
        assert.equal(reply.value.base, c.base);
        assert.equal(reply.value.fromEnv, c.fromEnv);
        assert.equal(readFileSync(path.join(dataDir(bridge.dir), "server.json"), "utf8"), stored);
        await page.close();
      } finally {
        await bridge.stop();
      }
    });
  }
});
