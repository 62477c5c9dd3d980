// A streamed reply from the fake service reaches the real page through the
// real native proxy: the page's engine (stream wrapper, event parser, reply
// collector) runs in Chromium against `vexlo-driver --serve`.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { buildProbe, launchBrowser, openWithProbe, recordCommands, startBridge, startFakeService } from "./harness.mjs";

const sse = (event, data) => ({ event, data });

describe("a streamed reply in the real page", () => {
  let service;
  let bridge;
  let browser;
  let page;
  const commands = [];

  before(async () => {
    const probe = await buildProbe("stream-probe.ts");
    service = await startFakeService();
    bridge = await startBridge({ env: { VEXLO_API_URL: service.origin }, args: ["--memory-credentials"] });
    browser = await launchBrowser();
    page = await openWithProbe(browser, bridge, probe, "vexloStreamProbe", recordCommands(commands));
    const login = await page.evaluate(() => window.vexloStreamProbe.login("e2e@example.com", "secret"));
    assert.equal(login.user.email, "e2e@example.com");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
  });

  const collect = (pathName, body, stopAfter) =>
    page.evaluate(([p, b, s]) => window.vexloStreamProbe.collect(p, b, s ?? undefined), [pathName, body, stopAfter ?? null]);

  it("arrives in order and whole, however the service cuts it", async () => {
    const deltas = Array.from({ length: 120 }, (_, i) => `${i}·ğüş😀 `);
    const parts = [
      ": a comment before anything\r\n",
      sse("reasoning", { text: "Thinking." }),
      // "é" cut between two writes, a CR and its LF apart.
      { hex: "6576656e743a2064656c74610d0a646174613a207b2274657874223a2263c3" },
      { sleep_ms: 30 },
      { hex: "a9227d0d" },
      { sleep_ms: 30 },
      { hex: "0a0d0a" },
      ...deltas.flatMap((text, i) => (i % 40 === 0 ? [{ sleep_ms: 10 }, sse("delta", { text })] : [sse("delta", { text })])),
      sse("tool_call", { id: "call_1", name: "read_file", arguments: { path: "a.txt" } }),
      sse("usage", { credits: 2 }),
      // The last event without its closing blank line.
      'event: done\ndata: {"finishReason":"stop"}',
    ];
    await service.control("script", { method: "POST", path: "/api/agent", parts });
    const result = await collect("/api/agent", JSON.stringify({ messages: [{ role: "user", content: "hi" }], tools: [] }));

    assert.equal(result.error, null);
    const expected = "cé" + deltas.join("");
    assert.equal(result.reply.text, expected);
    // A character cut between two writes arrives whole, never as a replacement character.
    assert.ok(!result.pieces.join("").includes("\uFFFD"));
    assert.deepEqual(result.reply.calls, [{ id: "call_1", name: "read_file", arguments: '{"path":"a.txt"}' }]);
    assert.equal(result.reply.finish, "stop");
    assert.deepEqual(result.reply.usage, { credits: 2 });
    assert.deepEqual(
      result.events.map((e) => e.type),
      ["reasoning", ...Array(1 + deltas.length).fill("delta"), "usage"],
    );
    assert.equal(
      result.events.filter((e) => e.type === "delta").map((e) => e.text).join(""),
      expected,
    );

    const requests = await service.control("requests");
    const sent = requests.filter((r) => r.path === "/api/agent").at(-1);
    assert.equal(sent.headers["authorization"], "Bearer tok-1");
    assert.deepEqual(JSON.parse(sent.body), { messages: [{ role: "user", content: "hi" }], tools: [] });
  });

  it("streams the built-in chat reply", async () => {
    const result = await collect("/api/chat", JSON.stringify({ messages: [{ role: "user", content: "selam" }] }));
    assert.equal(result.error, null);
    assert.equal(result.reply.text, "Merhaba, dünya.");
    assert.equal(result.reply.finish, "stop");
    assert.deepEqual(result.events[0], { type: "reasoning", text: "Thinking." });
  });

  it("turns a refusal into the service's error", async () => {
    await service.control("script", { method: "POST", path: "/api/chat", status: 429, body: { error: { code: "rate_limited" } } });
    const result = await collect("/api/chat", "{}");
    assert.deepEqual(result.error, { name: "ApiError", message: "rate_limited", code: "rate_limited", kind: "rate_limited" });
    assert.equal(result.reply.text, "");
  });

  it("stops on the run's signal with one api_abort, keeping the text that came", async () => {
    await service.control("script", {
      method: "POST",
      path: "/api/chat",
      parts: [sse("delta", { text: "first " }), { sleep_ms: 600_000 }, sse("delta", { text: "never" })],
    });
    const before = commands.length;
    const result = await collect("/api/chat", "{}", 1);
    assert.deepEqual(result.error, { name: "AbortedError", message: "aborted" });
    assert.equal(result.reply.text, "first ");
    const streams = commands.slice(before).filter((c) => c.cmd === "api_stream");
    const aborts = commands.slice(before).filter((c) => c.cmd === "api_abort");
    assert.equal(streams.length, 1);
    assert.deepEqual(aborts.map((c) => c.args), [{ id: streams[0].args.id }]);
  });
});
