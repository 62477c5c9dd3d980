// One code-mode turn end to end: the engine's agent loop and tool executor run
// in the real page, the scripted model turns come from the fake service
// through the real native proxy, and the tools act on a real project folder.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildProbe, launchBrowser, openWithProbe, startBridge, startFakeService } from "./harness.mjs";

const sse = (event, data) => ({ event, data });
const toolCall = (id, name, args) => sse("tool_call", { id, name, arguments: JSON.stringify(args) });
const agentReply = (...parts) => ({ method: "POST", path: "/api/agent", parts });

describe("an agent turn in the real page", () => {
  let service;
  let bridge;
  let browser;
  let page;
  let projectDir;
  let projectKey;

  before(async () => {
    const probe = await buildProbe("agent-probe.ts");
    service = await startFakeService();
    bridge = await startBridge({ env: { VEXLO_API_URL: service.origin } });
    browser = await launchBrowser();
    page = await openWithProbe(browser, bridge, probe, "vexloAgentProbe");
    await page.evaluate(() => window.vexloAgentProbe.login("e2e@example.com", "secret"));
    projectDir = mkdtempSync(path.join(tmpdir(), "vexlo-project-"));
    projectKey = (await page.evaluate((dir) => window.vexloAgentProbe.openProject(dir), projectDir)).key;
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
    if (projectDir) rmSync(projectDir, { recursive: true, force: true });
  });

  /** Queues the replies, starts a turn and resolves once it waits for an approval. */
  async function startTurn(prompt, ...replies) {
    await service.control("script", replies);
    const before = (await service.control("requests")).length;
    await page.evaluate(([key, text]) => window.vexloAgentProbe.start(key, text), [projectKey, prompt]);
    return before;
  }

  async function pendingApproval() {
    await page.waitForFunction(() => window.vexloAgentProbe.pending() !== null);
    return page.evaluate(() => window.vexloAgentProbe.pending());
  }

  const answer = (decision) => page.evaluate((d) => window.vexloAgentProbe.answer(d), decision);
  const result = () => page.evaluate(() => window.vexloAgentProbe.result());

  /** The tool messages of the agent requests made since `from`, one list per request. */
  async function toolMessages(from) {
    const requests = (await service.control("requests")).slice(from).filter((r) => r.path === "/api/agent");
    return requests.map((r) => JSON.parse(r.body).messages.filter((m) => m.role === "tool").map((m) => m.content));
  }

  it("reads, then edits after approval, writing exactly the preview", async () => {
    const notes = path.join(projectDir, "notes.txt");
    writeFileSync(notes, "alpha\nbeta\n");
    const from = await startTurn(
      "rename beta",
      agentReply(toolCall("r1", "read_file", { path: "notes.txt" }), sse("done", { finishReason: "tool_calls" })),
      agentReply(
        sse("delta", { text: "Renaming." }),
        toolCall("e1", "edit_file", { path: "notes.txt", old_string: "beta", new_string: "gamma" }),
        sse("done", { finishReason: "tool_calls" }),
      ),
      agentReply(sse("delta", { text: "Done." }), sse("done", { finishReason: "stop" })),
    );

    const request = await pendingApproval();
    assert.equal(request.tool, "edit_file");
    assert.equal(request.path, "notes.txt");
    assert.equal(request.preview.oldContent, "alpha\nbeta\n");
    assert.equal(request.preview.newContent, "alpha\ngamma\n");
    assert.equal(readFileSync(notes, "utf8"), "alpha\nbeta\n");
    await answer({ kind: "once" });

    const end = await result();
    assert.equal(end.outcome, "done");
    assert.equal(end.iterations, 3);
    assert.equal(readFileSync(notes, "utf8"), request.preview.newContent);
    assert.deepEqual(end.history.at(-1), { role: "assistant", content: "Done." });
    const tools = await toolMessages(from);
    assert.equal(tools.length, 3);
    assert.deepEqual(tools[0], []);
    assert.equal(tools[1][0], "     1\talpha\n     2\tbeta\n");
    assert.deepEqual(tools[2], [tools[1][0], "Edited notes.txt (1 replacement)."]);
  });

  it("runs no command the user denied, and tells the model why", async () => {
    const from = await startTurn(
      "make a file",
      agentReply(toolCall("c1", "run_command", { command: "touch ran.txt" }), sse("done", { finishReason: "tool_calls" })),
      agentReply(sse("delta", { text: "Understood." }), sse("done", { finishReason: "stop" })),
    );
    const request = await pendingApproval();
    assert.deepEqual(request, { callId: "c1", tool: "run_command", command: "touch ran.txt", operators: false, suggestedPrefix: "touch ran.txt" });
    await answer({ kind: "deny", reason: "not in this folder" });

    const end = await result();
    assert.equal(end.outcome, "done");
    assert.equal(existsSync(path.join(projectDir, "ran.txt")), false);
    const tools = await toolMessages(from);
    assert.deepEqual(tools.at(-1), [
      "Error: the user denied this action. Reason given by the user: not in this folder Do not retry the same action; adapt your approach or ask the user.",
    ]);
  });

  it("refuses an edit whose file changed while its approval was pending", async () => {
    const draft = path.join(projectDir, "draft.txt");
    writeFileSync(draft, "one\n");
    const from = await startTurn(
      "change one",
      agentReply(
        toolCall("e2", "edit_file", { path: "draft.txt", old_string: "one", new_string: "two" }),
        sse("done", { finishReason: "tool_calls" }),
      ),
      agentReply(sse("done", { finishReason: "stop" })),
    );
    const request = await pendingApproval();
    assert.equal(request.preview.newContent, "two\n");
    writeFileSync(draft, "one, edited by hand\n");
    await answer({ kind: "once" });

    const end = await result();
    assert.equal(end.outcome, "done");
    assert.equal(readFileSync(draft, "utf8"), "one, edited by hand\n");
    const tools = await toolMessages(from);
    assert.deepEqual(tools.at(-1), ["Error: Dosya önizlemeden sonra değişti; değişiklik yazılmadı."]);
    assert.ok(end.statuses.some(([id, status, approval]) => id === "e2" && status === "running" && approval === "once"));
  });
});
