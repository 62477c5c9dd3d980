#!/usr/bin/env node
// One or three MCP servers as large as the caps per tool allow (500 tools of
// 4,000 characters and 64,624-byte schemas, 34 MB listed on five pages)
// beside one small server, against one small server alone, in the real page
// (Debian's Chromium through vexlo-driver --serve) with the fake service:
//
// - the overview: the bytes and time of a whole answer (`mcp_overview`, as on
//   opening the MCP screen) and of a poll that names the tool lists the page
//   holds (as every later poll), the median of five, and the driver's
//   resident memory once the servers are connected;
// - the MCP screen open for 15 s (it polls every 3 s): the longest task of
//   the page and the time of all its long tasks;
// - a prompt's delay: from sending until the fake service has the request,
//   the median of three.
//
// Usage: node bench/mcp_large_bench.mjs (needs build/vexlo-driver; run from
// the repository). Not part of scripts/test.
import { readdirSync, readFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startConversation } from "../ui/tests/e2e/conversation-page.mjs";
import { bridgeCommand } from "../ui/tests/e2e/harness.mjs";
import { fakeArgs, userServer } from "../ui/tests/e2e/mcp-page.mjs";

const huge = { count: 500, description_chars: 4_000, schema_bytes: 64_624, per_page: 100 };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The resident memory (MiB) of the driver serving from `dir`. */
function driverRss(dir) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("vexlo-driver")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "utf8").includes(`XDG_DATA_HOME=${path.join(dir, "data")}`)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      return rss ? Number(rss[1]) / 1024 : NaN;
    } catch {
      // gone, or not ours
    }
  }
  return NaN;
}

async function run(label, hugeServers) {
  const project = mkdtempSync(path.join(tmpdir(), "vexlo-mcp-bench-"));
  const servers = [userServer("small", "/usr/bin/python3", fakeArgs({}))];
  for (let i = 0; i < hugeServers; i += 1) servers.push(userServer(`huge${i}`, "/usr/bin/python3", fakeArgs({ tools_generate: huge })));
  const suite = await startConversation({
    files: { "mcp.json": JSON.stringify({ servers }), "settings.json": JSON.stringify({ theme: "dark", lang: "en", langExplicit: true, defaultMode: "ask" }) },
  });
  try {
    const { page, probe } = suite.view;
    const rssBefore = driverRss(suite.bridge.dir);
    await probe("signIn", "code");
    await probe("openProject", project);
    await probe("openMcpSettings");
    for (const server of servers) {
      await page.locator(`[data-mcp-server="${server.name}"] [data-status="connected"]`).waitFor({ timeout: 120_000 });
    }
    const rssConnected = driverRss(suite.bridge.dir);

    const whole = [];
    const polls = [];
    for (let i = 0; i < 5; i += 1) {
      let started = Date.now();
      const answer = await bridgeCommand(page, suite.bridge, "mcp_overview", {});
      whole.push({ ms: Date.now() - started, bytes: JSON.stringify(answer).length });
      const known = Object.fromEntries(answer.value.servers.map((server) => [server.key, server.toolsRev]));
      started = Date.now();
      const poll = await bridgeCommand(page, suite.bridge, "mcp_overview", { toolsKnown: known });
      polls.push({ ms: Date.now() - started, bytes: JSON.stringify(poll).length });
    }

    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: "longtask" });
    });
    await sleep(15_000);
    const tasks = await page.evaluate(() => window.longTasks);
    await probe("closeDialog");

    const delays = [];
    const agentRequests = async () =>
      (await suite.service.control("requests")).filter((request) => request.method === "POST" && request.path === "/api/agent").length;
    for (let i = 0; i < 3; i += 1) {
      const before = await agentRequests();
      const started = Date.now();
      const sending = probe("send", `Prompt ${i}.`);
      while ((await agentRequests()) === before) await sleep(5);
      delays.push(Date.now() - started);
      await sending;
    }
    const size = (bytes) => (bytes >= 100_000 ? `${(bytes / 1e6).toFixed(2)} MB` : `${(bytes / 1e3).toFixed(1)} kB`);
    console.log(
      `${label.padEnd(26)} overview ${size(median(whole.map((w) => w.bytes)))} in ${median(whole.map((w) => w.ms))} ms, ` +
        `poll ${size(median(polls.map((p) => p.bytes)))} in ${median(polls.map((p) => p.ms))} ms; ` +
        `driver ${rssBefore.toFixed(0)} → ${rssConnected.toFixed(0)} MiB; ` +
        `screen open 15 s: longest task ${Math.round(Math.max(0, ...tasks))} ms, long tasks ${Math.round(tasks.reduce((a, b) => a + b, 0))} ms; ` +
        `prompt ${median(delays)} ms (${delays.join(", ")})`,
    );
  } finally {
    await suite.stop();
    rmSync(project, { recursive: true, force: true });
  }
}

await run("one small server", 0);
if (!process.env.BENCH_SMALL_ONLY) await run("1 large + 1 small server", 1);
if (!process.env.BENCH_SMALL_ONLY) await run("3 large + 1 small server", 3);
