#!/usr/bin/env node
// One or three MCP servers as large as the caps per tool allow (500 tools of
// 4,000 characters and 64,624-byte schemas, 34 MB listed on five pages)
// beside one small server, against one small server alone, in the real page
// (Debian's Chromium through vexlo-driver --serve) with the fake service:
//
// - the overview: the bytes and time of a whole answer (`mcp_overview` with
//   every tool list) and of the MCP screen's poll (no tool list: each
//   server's rev and counts), the median of five, and the driver's resident
//   memory once the servers are connected;
// - the MCP screen open for 15 s (it polls every 3 s): the longest task of
//   the page and the time of all its long tasks;
// - a prompt's delay: from sending until the fake service has the request,
//   the median of three.
//
// Besides: one and eight servers whose lists (500 tools of 4,000 characters,
// just under one server's bound) change every 2.5 s, and fifteen servers as
// large as the caps allow beside one small one, the same figures each.
//
// Usage: node bench/mcp_large_bench.mjs [CASE...] (needs build/vexlo-driver;
// run from the repository); the cases: small, large1, large3, changing1,
// changing8, large15 (all when none is named). Not part of scripts/test.
import { readdirSync, readFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { startConversation } from "../ui/tests/e2e/conversation-page.mjs";
import { bridgeCommand } from "../ui/tests/e2e/harness.mjs";
import { fakeArgs, replaceFile, userServer } from "../ui/tests/e2e/mcp-page.mjs";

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

/** 500 tools of 4,000-character descriptions (2 MB listed), the first saying which `round` it is. */
const changingTools = (round) =>
  Array.from({ length: 500 }, (_, n) => ({ name: `c${n}`, description: `${n === 0 ? `Round ${round}. ` : ""}${"w".repeat(3_980)}`, inputSchema: { type: "object" } }));

/**
 * The page's long tasks from now on, collected until the function it answers
 * is called. One observer at a time: a later watch ends the one before, so
 * no task is counted twice.
 */
async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.longTaskObserver?.disconnect();
    window.longTasks = [];
    window.longTaskObserver = new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration)));
    window.longTaskObserver.observe({ type: "longtask" });
  });
  return () => page.evaluate(() => window.longTasks);
}

async function run(label, hugeServers, changingServers = 0) {
  const project = mkdtempSync(path.join(tmpdir(), "vexlo-mcp-bench-"));
  const servers = [userServer("small", "/usr/bin/python3", fakeArgs({}))];
  for (let i = 0; i < hugeServers; i += 1) servers.push(userServer(`huge${i}`, "/usr/bin/python3", fakeArgs({ tools_generate: huge })));
  const changing = Array.from({ length: changingServers }, (_, i) => path.join(project, `changing${i}.json`));
  changing.forEach((file, i) => {
    writeFileSync(file, JSON.stringify(changingTools(0)));
    servers.push(userServer(`changing${i}`, "/usr/bin/python3", fakeArgs({ tools_file: file })));
  });
  let round = 0;
  const churn = setInterval(() => {
    round += 1;
    for (const file of changing) replaceFile(file, JSON.stringify(changingTools(round)));
  }, 2_500);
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
      started = Date.now();
      const poll = await bridgeCommand(page, suite.bridge, "mcp_overview", { toolLists: false });
      polls.push({ ms: Date.now() - started, bytes: JSON.stringify(poll).length });
    }

    const longTasks = await watchLongTasks(page);
    await sleep(15_000);
    const tasks = await longTasks();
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
    clearInterval(churn);
    await suite.stop();
    rmSync(project, { recursive: true, force: true });
  }
}

const cases = {
  small: () => run("one small server", 0),
  large1: () => run("1 large + 1 small server", 1),
  large3: () => run("3 large + 1 small server", 3),
  changing1: () => run("1 changing + 1 small", 0, 1),
  changing8: () => run("8 changing + 1 small", 0, 8),
  large15: () => run("15 large + 1 small server", 15),
};
const chosen = process.argv.slice(2);
for (const [name, bench] of Object.entries(cases)) {
  if (chosen.length === 0 || chosen.includes(name)) await bench();
}
