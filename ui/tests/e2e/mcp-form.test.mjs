// The MCP server form, its secrets, the remove confirmation, the over-cap
// warning and the status dialog in Chromium through the bridge, against the
// real MCP manager with three copies of the pinned reference server. What the
// page sends is read from the bridge's WebSocket frames.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { bridgeCommand, dataDir, eventuallyEqual, startFakeService, startLoopbackServer } from "./harness.mjs";
import { referenceEntry, referenceHttp, startMcpPage, userServer } from "./mcp-page.mjs";

const secret = "hdr-Value-7f3c9e-never-shown";

/** Every file under `dir`, as one text. */
function folderText(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => readFileSync(path.join(entry.parentPath, entry.name), "latin1"))
    .join("\n");
}

describe("the MCP server form and status", () => {
  let view;
  let referenceServer;
  let fakeHttp;

  before(async () => {
    [referenceServer, fakeHttp] = await Promise.all([
      startLoopbackServer("/usr/bin/node", [referenceHttp]),
      startFakeService({ fixture: "fake_mcp_http.py" }),
    ]);
    const http = (name, url, headerKeys, extra = {}) => ({ name, transport: { kind: "http", url, headerKeys }, enabled: true, disabledTools: [], timeoutSecs: 120, ...extra });
    const stored = {
      servers: [
        userServer("ref-1", "node", [referenceEntry, "stdio"]),
        userServer("ref-2", "node", [referenceEntry, "stdio"]),
        userServer("ref-3", "node", [referenceEntry, "stdio"]),
        http("ref-http", `http://127.0.0.1:${referenceServer.port}/mcp`, []),
        http("keyed", `${fakeHttp.origin}/mcp`, ["X-Api-Key"]),
        http("remote", "http://127.0.0.1:9/mcp", ["X-Api-Key"], { enabled: false, timeoutSecs: 45 }),
      ],
    };
    view = await startMcpPage({ files: { "mcp.json": JSON.stringify(stored) } });
  });

  after(async () => {
    await view?.stop();
    await Promise.all([referenceServer?.stop(), fakeHttp?.stop()]);
  });

  /** Opens the form for a new server. */
  async function openForm() {
    await view.page.locator('[data-action="add-server"]').click();
    const form = view.page.locator('[data-mcp-form="add"]');
    await form.waitFor();
    return form;
  }

  it("warns when the servers' tools pass the limit, with the overview's total and the room left", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    for (const name of ["ref-1", "ref-2", "ref-3"]) await view.state(name, "connected");
    // Counted from the servers' whole lists, which the page's own overview does not carry.
    const overview = (await bridgeCommand(page, view.bridge, "mcp_overview", {})).value;
    const total = overview.servers
      .filter((server) => server.enabled && server.status === "connected")
      .flatMap((server) => server.tools)
      .filter((tool) => tool.enabled && tool.state === "ok").length;
    assert.ok(total > 31, `the reference servers offer ${total} tools`);
    await page.locator("[data-over-cap]").waitFor();
    assert.equal(await page.locator("[data-over-cap]").innerText(), `${total} MCP tools are on, but only 31 fit next to Vexlo's own tools. Turn some tools off — the first 31 are used.`);
    await probe("close");
  });

  it("adds a stdio server: argument lines without the blank one, an empty timeout as 120, and 4 or 601 never sent", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    const form = await openForm();
    assert.equal(await form.locator('input[name="name"]').getAttribute("maxlength"), "40");
    await form.locator('input[name="name"]').fill("reference");
    await form.locator('input[name="command"]').fill("node");
    await form.locator('textarea[name="args"]').fill(`${referenceEntry}\n\nstdio`);
    await view.shoot("form", { locator: () => form });

    const from = view.sent.length;
    const timeout = form.locator('input[name="timeout"]');
    for (const refused of ["4", "601"]) {
      await timeout.fill(refused);
      await form.locator('[data-action="save"]').click();
      await eventuallyEqual(() => timeout.evaluate((input) => input.validity.valid), false);
    }
    await timeout.fill("");
    await form.locator('[data-action="save"]').click();
    // The first save sent is the one with the empty field: the refused ones sent nothing.
    const save = await view.command(from, "mcp_user_save");
    assert.deepEqual(save.args, {
      server: { name: "reference", transport: { kind: "stdio", command: "node", args: [referenceEntry, "stdio"], envKeys: [] }, enabled: true, disabledTools: [], timeoutSecs: 120 },
      secrets: {},
      editing: null,
    });
    if ((await view.reply(save)).ok) {
      await form.waitFor({ state: "detached" });
      await eventuallyEqual(async () => (await probe("toasts")).includes("reference saved."), true, "the saved message");
      await view.state("reference", "connected");
    } else {
      assert.match(await form.locator("[data-form-error]").innerText(), /mcp_user_save/);
      await form.locator('[data-action="cancel"]').click();
    }
    await probe("close");
  });

  it("shows the manager's refusals in the form: a name taken, plain http to another host", async () => {
    const { probe } = view;
    await probe("openSettings");
    const form = await openForm();
    const cases = [
      ["ref-1", "stdio", "node", "A server with this name already exists."],
      ["elsewhere", "http", "http://example.com/mcp", "Use https (plain http only for this computer)."],
    ];
    for (const [name, kind, target, text] of cases) {
      await form.locator('input[name="name"]').fill(name);
      await form.getByRole("radio", { name: kind === "http" ? "Remote (HTTP)" : "Local program (stdio)" }).click();
      await form.locator(`input[name="${kind === "http" ? "url" : "command"}"]`).fill(target);
      const from = view.sent.length;
      await form.locator('[data-action="save"]').click();
      const reply = await view.reply(await view.command(from, "mcp_user_save"));
      assert.equal(reply.ok, false);
      const shown = await form.locator("[data-form-error]").innerText();
      if (String(reply.value).startsWith("Command ")) assert.match(shown, /mcp_user_save/);
      else assert.equal(shown, text);
    }
    await form.locator('[data-action="cancel"]').click();
    await probe("close");
  });

  it("takes a header value only in a password field, sends it with the save and keeps it nowhere in the page", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    const form = await openForm();
    await form.locator('input[name="name"]').fill("headers");
    await form.getByRole("radio", { name: "Remote (HTTP)" }).click();
    await form.locator('input[name="url"]').fill("http://127.0.0.1:9/mcp");
    await form.locator('[data-action="add-row"]').click();
    await form.locator('[data-row] input[name="key"]').fill("X-Api-Key");
    const value = form.locator('[data-row] input[name="value"]');
    assert.deepEqual(await value.evaluate((input) => [input.type, input.autocomplete, input.spellcheck]), ["password", "off", false]);
    await value.fill(secret);
    // Typed, the value lives in the field alone: not in the page's markup.
    assert.equal((await page.content()).includes(secret), false);
    const from = view.sent.length;
    await form.locator('[data-action="save"]').click();
    const save = await view.command(from, "mcp_user_save");
    assert.deepEqual(save.args.server.transport, { kind: "http", url: "http://127.0.0.1:9/mcp", headerKeys: ["X-Api-Key"] });
    assert.equal(JSON.stringify(save.args.secrets), JSON.stringify({ "X-Api-Key": secret }));
    if (!(await view.reply(save)).ok) await form.locator('[data-action="cancel"]').click();
    await form.waitFor({ state: "detached" });

    const inPage = await page.evaluate(() => ({
      dom: document.documentElement.outerHTML,
      fields: [...document.querySelectorAll("input, textarea")].map((field) => field.value).join("\n"),
    }));
    const kept = JSON.stringify([inPage, await probe("storage"), await probe("overview"), await probe("toasts"), folderText(dataDir(view.bridge.dir))]);
    assert.equal(kept.includes(secret), false);
    await probe("close");
  });

  it("connects an http server; a header value set in its row is sent as typed and forgotten when the row closes", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    await view.state("ref-http", "connected");
    assert.equal(await view.card("ref-http").locator('[data-def-row="url"] dd').innerText(), `http://127.0.0.1:${referenceServer.port}/mcp`);
    const card = view.card("keyed");
    await view.state("keyed", "error");
    assert.equal(await card.locator("[data-server-error]").innerText(), "No value set for X-Api-Key. Set it below.");
    const row = card.locator('[data-secret="X-Api-Key"]');
    assert.equal(await row.getAttribute("data-secret-state"), "missing");
    await row.locator('[data-action="set-value"]').click();
    const field = row.locator('input[type="password"]');
    assert.equal(await field.evaluate((input) => input === document.activeElement && input.maxLength === 2000 && input.autocomplete === "off"), true);
    await field.fill(secret);
    assert.equal((await page.content()).includes(secret), false);
    const from = view.sent.length;
    await field.press("Enter");
    const set = await view.command(from, "mcp_secret_set");
    assert.equal(JSON.stringify(set.args), JSON.stringify({ project: null, key: "u:keyed", name: "X-Api-Key", value: secret }));
    if ((await view.reply(set)).ok) {
      await field.waitFor({ state: "detached" });
      await view.state("keyed", "connected");
      const requests = await fakeHttp.control("requests");
      assert.ok(requests.some((request) => request.headers["x-api-key"] === secret));
    } else {
      // The refusal shows under the row, which stays open; closing it forgets the value.
      assert.match(await row.locator("[data-secret-error]").innerText(), /mcp_secret_set/);
      await row.locator('[data-action="set-value"]').click();
      await field.waitFor({ state: "detached" });
    }
    assert.equal((await page.content()).includes(secret), false);
    assert.equal(folderText(dataDir(view.bridge.dir)).includes(secret), false);
    await probe("close");
  });

  it("edits a server with its stored keys and empty values: saving without typing keeps every value", async () => {
    const { probe } = view;
    await probe("openSettings");
    await view.card("remote").locator('[data-action="edit"]').click();
    const form = view.page.locator('[data-mcp-form="edit"]');
    await form.waitFor();
    assert.equal(await form.locator('input[name="name"]').getAttribute("readonly"), "");
    assert.equal(await form.locator('[data-row] input[name="key"]').inputValue(), "X-Api-Key");
    const value = form.locator('[data-row] input[name="value"]');
    assert.deepEqual([await value.inputValue(), await value.getAttribute("placeholder")], ["", "Unchanged"]);
    assert.equal(await form.locator('input[name="timeout"]').inputValue(), "45");
    const from = view.sent.length;
    await form.locator('[data-action="save"]').click();
    const save = await view.command(from, "mcp_user_save");
    assert.deepEqual(save.args, {
      server: { name: "remote", transport: { kind: "http", url: "http://127.0.0.1:9/mcp", headerKeys: ["X-Api-Key"] }, enabled: false, disabledTools: [], timeoutSecs: 45 },
      secrets: {},
      editing: "remote",
    });
    if (!(await view.reply(save)).ok) await form.locator('[data-action="cancel"]').click();
    await form.waitFor({ state: "detached" });
    await probe("close");
  });

  it("asks before removing a server", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    const card = view.card("ref-3");
    await card.locator('[data-action="remove"]').click();
    const confirm = page.locator('[data-dialog="mcp-remove-confirm"]');
    await confirm.waitFor();
    assert.match(await confirm.innerText(), /Remove ref-3\?[\s\S]*its stored values and its always-allow rules are removed/);
    await view.shoot("remove-confirm");
    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });

    await card.locator('[data-action="remove"]').click();
    const from = view.sent.length;
    await confirm.locator('[data-action="confirm"]').click();
    const remove = await view.command(from, "mcp_user_remove");
    assert.deepEqual(remove.args, { name: "ref-3" });
    if ((await view.reply(remove)).ok) {
      await card.waitFor({ state: "detached" });
    } else {
      assert.match(await card.locator("[data-card-error]").innerText(), /mcp_user_remove/);
    }
    await probe("close");
  });

  it("shows the status dialog after one ensure, and opens the MCP settings from it", async () => {
    const { page, probe } = view;
    const from = view.sent.length;
    await probe("open", "mcpStatus");
    const ensure = await view.command(from, "mcp_ensure");
    assert.equal(ensure.args.waitMs, 3_000);
    await view.reply(ensure);
    const dialog = page.locator('[data-dialog="mcp-status"]');
    await dialog.locator('[data-status-server="ref-1"] [data-status="connected"]').waitFor();
    assert.match(await dialog.locator("[data-summary]").innerText(), /^\d+ connected · \d+ tools · 0 to review · \d+ with errors$/);
    await view.shoot("status");
    await dialog.locator('[data-action="open-mcp-settings"]').click();
    await page.locator('[data-dialog="settings"][data-tab="mcp"]').waitFor();
    await probe("close");
  });
});
