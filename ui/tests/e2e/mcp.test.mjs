// The engine's MCP side in the real page against the real native commands:
// a user server saved through the panel's action, a tool called as the
// executor calls it, and a changed tool list accepted only as it was shown.
// The server is the fake stdio MCP server, its list changing on demand.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

import { bridgeCommand, buildProbe, launchBrowser, openWithProbe, startBridge } from "./harness.mjs";

const fakeServer = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../tests/fixtures/fake_mcp_stdio.py");
const tool = (name, description = `Does ${name}.`) => ({ name, description, inputSchema: { type: "object" } });
const listing = (tools) => `{"jsonrpc":"2.0","id":{id},"result":${JSON.stringify({ tools })}}\n`;

describe("MCP in the real page", () => {
  let bridge;
  let browser;
  let page;
  let work;
  let project;

  const probe = (name, ...args) => page.evaluate(([n, a]) => window.vexloMcpProbe[n](...a), [name, args]);
  const until = async (check, what) => {
    const deadline = Date.now() + 30_000;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "vexlo-mcp-"));
    const built = await buildProbe("mcp-probe.ts");
    bridge = await startBridge();
    browser = await launchBrowser();
    page = await openWithProbe(browser, bridge, built, "vexloMcpProbe");
    project = await probe("openProject", work);
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("saves a server, calls its tool and accepts a changed list only as the user saw it", async () => {
    const announce = { jsonrpc: "2.0", method: "notifications/tools/list_changed" };
    const script = {
      tools: [tool("echo", "Changed again."), tool("change"), tool("added")],
      rules: [
        { method: "tools/list", actions: [{ out: listing([tool("echo"), tool("change")]) }] },
        { method: "tools/list", actions: [{ out: listing([tool("echo", "Now something else."), tool("change"), tool("added")]) }] },
        {
          method: "tools/call",
          tool: "change",
          times: 10,
          actions: [{ send: announce }, { out: '{"jsonrpc":"2.0","id":{id},"result":{"content":[]}}\n' }],
        },
      ],
    };
    const server = {
      name: "t",
      transport: { kind: "stdio", command: "python3", args: [fakeServer, "--script", JSON.stringify(script)] },
    };
    assert.equal(await probe("save", server, {}), null);
    await until(async () => {
      await probe("refresh");
      const tools = await probe("tools", "u:t");
      return tools.echo === "ok" && tools.change === "ok";
    }, "the server's tools");

    // The executor's path: prepare, the user's "once", the call.
    const echoed = await probe("call", "echo", '{"message":"hi"}', "once");
    assert.equal(echoed.isError, false);
    assert.deepEqual(echoed.asked, ["echo"]);
    assert.match(echoed.content, /Echo: hi/);

    // The list changes: the changed tool is no longer offered.
    await probe("call", "change", "{}", "once");
    await until(async () => {
      await probe("refresh");
      return (await probe("tools", "u:t")).added === "new";
    }, "the changed list");
    assert.deepEqual(await probe("tools", "u:t"), { echo: "changed", change: "ok", added: "new" });
    assert.deepEqual(await probe("offered"), ["change"]);

    // It changes again behind the page's back: accepting what was shown is refused.
    const ticket = await bridgeCommand(page, bridge, "mcp_prepare", { project, server: "u:t", tool: "change", args: "" });
    await bridgeCommand(page, bridge, "mcp_call", { project, ticket: ticket.value.ticket, decision: "once" });
    await until(async () => {
      const overview = await bridgeCommand(page, bridge, "mcp_overview", { project });
      return overview.value.servers[0].tools[0].description === "Changed again.";
    }, "the second change");
    assert.equal(await probe("acceptTools", "u:t"), "The server's tools changed; review them again.");
    assert.deepEqual(await probe("tools", "u:t"), { echo: "changed", change: "ok", added: "new" });

    // Shown again, then accepted: every tool is offered.
    await probe("refresh");
    assert.equal(await probe("acceptTools", "u:t"), null);
    assert.deepEqual(await probe("tools", "u:t"), { echo: "ok", change: "ok", added: "ok" });
    assert.deepEqual((await probe("offered")).sort(), ["added", "change", "echo"]);
  });
});
