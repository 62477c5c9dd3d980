// Run control, sign-in and the data actions in the real page: the engine runs
// in Chromium against `vexlo-driver --serve` and the fake service, with
// scripted file dialogs. There are no screens yet; a probe stands in for them.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildProbe, dataDir, launchBrowser, loadWithProbe, openWithProbe, recordCommands, startBridge, startFakeService } from "./harness.mjs";

const sse = (event, data) => ({ event, data });
const email = "e2e@example.com";

describe("run control, sign-in and data in the real page", () => {
  let service;
  let bridge;
  let browser;
  let page;
  let work;
  let dialogScript;
  let dialogLog;
  const commands = [];

  const call = (name, ...args) => page.evaluate(([n, a]) => window.vexloRunProbe[n](...a), [name, args]);
  const state = () => call("state");
  const text = (key, values) => call("text", key, values);
  const answerDialogs = (...answers) => writeFileSync(dialogScript, JSON.stringify(answers));
  const dialogRequests = () => (existsSync(dialogLog) ? readFileSync(dialogLog, "utf8").split("\n").filter(Boolean) : []);
  const chatRequests = async () => (await service.control("requests")).filter((r) => r.path === "/api/chat");

  /** The user's entries in the data folder's sessions and local documents. */
  function userFiles(prefix) {
    return ["sessions", "local"].flatMap((folder) => {
      const dir = path.join(dataDir(bridge.dir), folder);
      return existsSync(dir) ? readdirSync(dir).filter((name) => name.startsWith(prefix)).map((name) => `${folder}/${name}`) : [];
    });
  }

  /** The user's stored chats: what a restore must give back. */
  function storedChats(prefix) {
    const dir = path.join(dataDir(bridge.dir), "sessions", `${prefix}chat`);
    if (!existsSync(dir)) return [];
    return readdirSync(dir)
      .filter((name) => name.endsWith(".json") && name !== "index.json")
      .sort()
      .map((name) => {
        const doc = JSON.parse(readFileSync(path.join(dir, name), "utf8"));
        const turns = doc.turns.map((turn) => [turn.prompt, turn.status, turn.blocks.filter((b) => b.type === "text").map((b) => b.text)]);
        return { id: doc.id, title: doc.title, turns, api: doc.api };
      });
  }

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "vexlo-run-"));
    dialogScript = path.join(work, "dialogs.json");
    dialogLog = path.join(work, "dialogs.log");
    answerDialogs();
    const probe = await buildProbe("run-control-probe.ts");
    service = await startFakeService();
    bridge = await startBridge({
      env: { VEXLO_API_URL: service.origin, VEXLO_DIALOG_SCRIPT: dialogScript, VEXLO_DIALOG_LOG: dialogLog },
    });
    browser = await launchBrowser();
    page = await openWithProbe(browser, bridge, probe, "vexloRunProbe", recordCommands(commands));
    await call("start");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("answers a wrong password with its text and stays signed out", async () => {
    assert.equal(await call("signIn", email, "wrong"), "Wrong email or password.");
    assert.equal((await state()).authed, false);
  });

  it("runs a prompt queued during a turn after it; a stop empties the queue with one api_abort", async () => {
    assert.equal(await call("signIn", email, "secret"), null);
    await call("chatMode");
    await service.control("script", [
      { method: "POST", path: "/api/chat", parts: [sse("delta", { text: "one" }), { sleep_ms: 1_000 }, sse("done", { finishReason: "stop" })] },
      { method: "POST", path: "/api/chat", parts: [sse("delta", { text: "two" }), sse("done", { finishReason: "stop" })] },
    ]);
    await call("submit", "first");
    await call("submit", "second");
    assert.deepEqual((await state()).queue, ["second"]);
    await call("idle");
    assert.deepEqual((await state()).turns, [
      ["first", "done"],
      ["second", "done"],
    ]);
    const sent = await chatRequests();
    assert.deepEqual(JSON.parse(sent.at(-1).body).messages.map((m) => m.content), ["first", "one", "second"]);

    await service.control("script", {
      method: "POST",
      path: "/api/chat",
      parts: [sse("delta", { text: "three" }), { sleep_ms: 600_000 }, sse("done", { finishReason: "stop" })],
    });
    const from = commands.length;
    await call("submit", "third");
    // Stop once the reply has begun, so its request is under way.
    await page.waitForFunction(() => window.vexloRunProbe.state().lastText === "three");
    await call("submit", "fourth");
    assert.deepEqual((await state()).queue, ["fourth"]);
    await call("stop");
    await call("idle");
    const after = await state();
    assert.deepEqual(after.turns.at(-1), ["third", "aborted"]);
    assert.deepEqual(after.queue, []);
    assert.equal(after.running, false);
    const streams = commands.slice(from).filter((c) => c.cmd === "api_stream");
    const aborts = commands.slice(from).filter((c) => c.cmd === "api_abort");
    assert.equal(streams.length, 1);
    assert.deepEqual(aborts.map((c) => c.args), [{ id: streams[0].args.id }]);
    assert.equal((await chatRequests()).length, sent.length + 1);
  });

  it("gives back the same conversations after a download, a deletion of all chats and a restore", async () => {
    const prefix = await call("prefix");
    const before = storedChats(prefix);
    assert.equal(before.length, 1);
    const backupPath = path.join(work, "backup.json");
    answerDialogs(backupPath);
    assert.equal(await call("downloadAllChats"), "backup.json");
    const backup = JSON.parse(readFileSync(backupPath, "utf8"));
    assert.equal(backup.format, "chat-backup");

    assert.equal(await call("deleteAllChats"), 1);
    assert.deepEqual(storedChats(prefix), []);

    answerDialogs(backupPath);
    assert.deepEqual(await call("restoreFromBackup"), { ok: true, conversations: 1, messages: 6, personas: 0, skipped: 0 });
    assert.deepEqual(storedChats(prefix), before);
    assert.deepEqual((await state()).sessions, [before[0].id]);
  });

  it("saves nothing when the account export answers 200 with a body it cannot read", async () => {
    await service.control("script", {
      method: "GET",
      path: "/api/account/export",
      status: 200,
      body: "<html>not the data</html>",
      headers: { "content-type": "text/html" },
    });
    const target = path.join(work, "account.json");
    answerDialogs(target);
    const asked = dialogRequests().length;
    assert.equal(await call("downloadAccountData"), null);
    assert.equal(dialogRequests().length, asked);
    assert.equal(existsSync(target), false);
    assert.equal((await state()).toasts.at(-1), await text("apiErrors.generic", { code: "invalid_response" }));
  });

  it("leaves no folder of the user in the data folder after a sign-out that clears the local chats", async () => {
    const prefix = await call("prefix");
    assert.ok(userFiles(prefix).length > 0);
    await service.control("options", { clearLocalChats: true });
    await call("signOut");
    await service.control("options", { clearLocalChats: false });
    assert.deepEqual(userFiles(prefix), []);
    const after = await state();
    assert.equal(after.authed, false);
    assert.equal(after.toasts.at(-1), await text("toast.loggedOut"));
  });

  it("starts signed in offline with the last user's sessions while the service is down", async () => {
    assert.equal(await call("signIn", email, "secret"), null);
    await call("chatMode");
    await call("submit", "kept");
    await call("idle");
    const id = (await state()).session;

    const port = service.port;
    await service.stop();
    try {
      await loadWithProbe(page, bridge, "vexloRunProbe");
      await call("start");
      const offline = await state();
      assert.equal(offline.authed, true);
      assert.equal(offline.user, null);
      assert.deepEqual(offline.sessions, [id]);
      assert.deepEqual(offline.toasts, [await text("errors.offline")]);
    } finally {
      service = await startFakeService({ port });
    }
  });

  it("starts signed out, with the token removed, when the service refuses the stored token", async () => {
    // The service started again and knows no token: the stored one is refused.
    assert.equal(await call("hasToken"), true);
    await loadWithProbe(page, bridge, "vexloRunProbe");
    await call("start");
    const after = await state();
    assert.equal(after.authed, false);
    assert.deepEqual(after.toasts, []);
    assert.equal(await call("hasToken"), false);
    const asked = (await service.control("requests")).map((r) => `${r.method} ${r.path}`);
    assert.ok(asked.includes("GET /api/auth/me") && asked.includes("POST /api/auth/logout"), asked.join(", "));
  });

  it("ends signed out without a token after an account deletion answered 204", async () => {
    assert.equal(await call("signIn", email, "secret"), null);
    assert.equal(await call("hasToken"), true);
    await service.control("script", { method: "DELETE", path: "/api/account", status: 204 });
    assert.equal(await call("deleteAccount", "secret"), null);
    assert.equal(await call("hasToken"), false);
    const after = await state();
    assert.equal(after.authed, false);
    assert.equal(after.toasts.at(-1), await text("account.deleted"));
  });
});
