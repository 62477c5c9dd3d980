#!/usr/bin/env node
// How soon a turn waiting on an approval card is stored: in the real page
// (Debian's Chromium through vexlo-driver --serve) with the fake service, a
// reply's text and a command that asks; from the card being drawn until the
// session's document on disk holds the text and the waiting command. Prints
// each of five runs and their median, in milliseconds.
//
// Usage: node bench/card_save_bench.mjs (needs build/vexlo-driver; run from
// the repository). Not part of scripts/test.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

import { agentReply, done, sessionFile, sse, startRunPage, toolCall } from "../ui/tests/e2e/run-page.mjs";

const runs = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const suite = await startRunPage();
try {
  const { page, service, view, project } = suite;
  const took = [];
  for (let n = 0; n < runs; n += 1) {
    await service.control("clear");
    await service.control("script", [agentReply(sse("delta", { text: "About to list." }), toolCall(`l${n}`, "run_command", { command: "ls" }), done("tool_calls"))]);
    await page.keyboard.press("Control+n");
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    const run = view.probe("send", `list them ${n}`);
    const card = page.locator('[data-approval="run_command"]');
    await card.waitFor();
    const shown = performance.now();
    const file = path.join(suite.dataDir, sessionFile(project, (await suite.state()).session));
    const waiting = () => {
      try {
        const turn = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).turns.at(-1) : null;
        return turn?.status === "running" && turn.blocks.some((b) => b.type === "tool" && b.status === "awaiting");
      } catch {
        return false; // read while it was being replaced
      }
    };
    while (!waiting()) await new Promise((resolve) => setTimeout(resolve, 5));
    took.push(performance.now() - shown);
    await page.locator('[data-action="stop"]').click();
    await run;
  }
  for (const [n, ms] of took.entries()) console.log(`run ${n + 1}: stored ${ms.toFixed(0)} ms after the card was drawn`);
  console.log(`median: ${median(took).toFixed(0)} ms (the page aims at 2,000 ms at most)`);
} finally {
  await suite.stop();
}
