// The MCP settings tab and its dialogs in Chromium through the bridge, against
// the real MCP manager with the pinned reference server and the fake servers:
// the ensure-then-poll cycle, each server state, plain-text server data, the
// restart pause, changed tools, the form and its secrets, the over-cap
// warning, project review and the status dialog.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { dataDir, eventually, startFakeService, startLoopbackServer } from "./harness.mjs";
import {
  fakeArgs,
  fakeStdio,
  initializeResult,
  referenceEntry,
  referenceHttp,
  replaceFile,
  rpcAnswer,
  startMcpPage,
  userServer,
} from "./mcp-page.mjs";

const tool = (name, description) => ({ name, description, inputSchema: { type: "object" } });
const hostileDescription = "<img src=x onerror=alert(1)>\nSecond line <b>bold</b>";

/** Every file under `dir`, as one text. */
function folderText(dir) {
  let text = "";
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    text += entry.isDirectory() ? folderText(file) : statSync(file).isFile() ? readFileSync(file, "latin1") : "";
  }
  return text;
}

describe("the MCP screens", () => {
  let view;
  let work;
  let gate;
  let toolsFile;
  let project;
  let brokenProject;

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "vexlo-mcp-screens-"));
    gate = path.join(work, "gate");
    toolsFile = path.join(work, "tools.json");
    writeFileSync(toolsFile, JSON.stringify([tool("alpha", "First tool."), tool("beta", "Second tool.")]));

    project = path.join(work, "project");
    brokenProject = path.join(work, "broken");
    mkdirSync(project);
    mkdirSync(brokenProject);
    writeProjectFile("--require ./x.js");
    writeFileSync(path.join(brokenProject, ".mcp.json"), "{ not json");
    const dialogs = path.join(work, "dialogs.json");
    writeFileSync(dialogs, JSON.stringify([brokenProject, project]));

    const stored = {
      servers: [
        userServer("everything", "node", [referenceEntry, "stdio"]),
        userServer("broken", "/usr/bin/python3", fakeArgs({ rules: [{ method: "initialize", times: 1000, actions: [rpcAnswer('"error":{"code":-32000,"message":"not today"}')] }] })),
        userServer("hostile", "/usr/bin/python3", fakeArgs({ tools: [tool("look", hostileDescription)] })),
        userServer("gated", "/usr/bin/python3", fakeArgs({ rules: [{ method: "initialize", actions: [{ wait_file: gate }, initializeResult] }], tools: [tool("open", "Opens.")] })),
        userServer("quitter", "/usr/bin/python3", fakeArgs({ start: [{ err: "fatal: no configuration found\n" }, { exit: 3 }] })),
        userServer("changing", "/usr/bin/python3", fakeArgs({ tools_file: toolsFile })),
        userServer("off", "/usr/bin/python3", fakeArgs({}), { enabled: false }),
      ],
    };
    view = await startMcpPage({ files: { "mcp.json": JSON.stringify(stored) }, env: { VEXLO_DIALOG_SCRIPT: dialogs } });
  });

  after(async () => {
    writeFileSync(gate, "");
    await view?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  /** The project's .mcp.json: one stdio server whose env holds a literal NODE_OPTIONS and a placeholder, and a refused entry. */
  function writeProjectFile(nodeOptions) {
    replaceFile(
      path.join(project, ".mcp.json"),
      JSON.stringify({
        mcpServers: {
          probe: { command: "/usr/bin/python3", args: [fakeStdio, "--script", "{}"], env: { NODE_OPTIONS: nodeOptions, API_TOKEN: "${API_TOKEN}" } },
          "bad name!": { command: "x" },
        },
      }),
    );
  }

  it("brings the servers up once when the tab opens, then asks for their state every 3 s, and nothing once it closes", async () => {
    const { page, probe } = view;
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1_000);
    const from = view.sent.length;
    const stored = await probe("overviewsStored");
    await probe("openSettings");
    const ensure = await view.command(from, "mcp_ensure");
    assert.deepEqual(ensure.args, { project: null, waitMs: 2_000 });
    await view.stored(stored + 1);
    await page.clock.runFor(2_999);
    assert.deepEqual(view.since(from, "mcp_overview"), []);
    await page.clock.runFor(1);
    assert.deepEqual((await view.command(from, "mcp_overview")).args, { project: null });
    await view.stored(stored + 2);
    await page.clock.runFor(3_000);
    await view.command(from, "mcp_overview", 1);
    await view.stored(stored + 3);

    await probe("close");
    const closed = view.sent.length;
    await page.clock.runFor(60_000);
    assert.deepEqual(
      view.sent.slice(closed).filter((message) => message.cmd.startsWith("mcp_")),
      [],
    );
    await page.clock.resume();
  });

  it("shows each server's state, definition, tools and log, with everything a server sends as plain text", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    await view.state("everything", "connected");
    await view.state("hostile", "connected");
    await view.state("broken", "error");
    await view.state("off", "disabled");
    await view.state("gated", "connecting");
    await view.state("quitter", "error");

    const broken = view.card("broken");
    assert.match(await broken.locator("[data-server-error]").innerText(), /The server didn't complete the MCP handshake \(.*not today.*\)\. Check the log\./);
    assert.equal(await view.card("off").locator("[data-server-error]").count(), 0);
    assert.equal(await view.card("off").locator('[data-action="tools"]').count(), 0);
    assert.equal(await view.card("off").locator('[data-action="restart"]').count(), 0);
    const definition = view.card("everything").locator("[data-definition]");
    assert.equal(await definition.locator('[data-def-row="command"] dd').innerText(), "node");
    assert.deepEqual(await definition.locator("[data-arg]").allInnerTexts(), [referenceEntry, "stdio"]);

    // A hostile description shows its characters and adds no element.
    const hostile = view.card("hostile");
    await hostile.locator('[data-action="tools"]').click();
    const description = hostile.locator('[data-tool="look"] [data-tool-description]');
    assert.equal(await description.innerText(), hostileDescription);
    assert.equal(await hostile.locator("img, b").count(), 0);
    let alerted = false;
    page.once("dialog", (dialog) => {
      alerted = true;
      void dialog.dismiss();
    });

    const everything = view.card("everything");
    await everything.locator('[data-action="tools"]').click();
    await everything.locator("[data-tool]").first().waitFor();
    await view.card("quitter").locator('[data-action="log"]').click();
    await view.card("quitter").locator("[data-log-line]").first().waitFor();
    assert.match(await view.card("quitter").locator("[data-log]").innerText(), /^\d\d:\d\d:\d\d .*fatal: no configuration found/m);
    await view.shoot("tab", { height: 2_400 });
    await view.shoot("tools", { locator: () => everything.locator("[data-tools]") });
    await view.shoot("log", { locator: () => view.card("quitter").locator("[data-log]") });
    assert.equal(alerted, false);
    await probe("close");
  });

  it("restarts after a 400 ms pause; a held handshake shows Connecting… until the server answers", async () => {
    const { page, probe } = view;
    await probe("openSettings");
    const card = view.card("gated");
    await card.locator('[data-action="restart"]').waitFor();
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1_000);
    const from = view.sent.length;
    await card.locator('[data-action="restart"]').click();
    await view.reply(await view.command(from, "mcp_restart"));
    await page.clock.runFor(399);
    assert.deepEqual(view.since(from, "mcp_ensure"), []);
    await view.runUntil(() => view.since(from, "mcp_ensure").length > 0, 1, "the ensure after the pause");
    const ensure = view.since(from, "mcp_ensure")[0];
    assert.equal(ensure.args.waitMs, 3_000);
    await view.reply(ensure);
    await view.state("gated", "connecting");

    // Opened, the server answers; the next overviews show it connected.
    writeFileSync(gate, "");
    const connected = card.locator('[data-status="connected"]');
    await view.runUntil(async () => (await connected.count()) > 0, 1_000, "the server showing as connected");
    await page.clock.resume();
    await probe("close");
  });
});
