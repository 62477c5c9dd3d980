// The conversation view's benchmark: the real page in Debian's Chromium
// through `vexlo-driver --serve`, showing a generated session of 300 turns.
// Prints frame intervals while scrolling it all, render-and-commit times and
// frame intervals while a 2,000-piece reply streams, and the times to show
// the session and to open a 20,000-line rewrite. Not part of the test suites.
//
//   node ui/bench/conversation_bench.mjs        (after scripts/build)
import path from "node:path";
import { fileURLToPath } from "node:url";

import { openBenchPage } from "./benchPage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

function figures(name, values, goal = "") {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${name}: n=${sorted.length} median ${ms(at(0.5))}, p95 ${ms(at(0.95))}, max ${ms(sorted.at(-1) ?? 0)}${goal ? `  (goal: ${goal})` : ""}`);
}

const { page, close } = await openBenchPage(path.join(here, "conversation_page.tsx"), "vexloBench");
try {

  console.log(`show the session (300 turns): ${(await page.evaluate(() => window.vexloBench.show())).toFixed(0)} ms`);
  figures("scrolling top to bottom, frame interval", await page.evaluate(() => window.vexloBench.scroll(300)), "p95 ≤ 20 ms");
  console.log(`open the 20,000-line rewrite: ${(await page.evaluate(() => window.vexloBench.expandRewrite())).toFixed(0)} ms  (goal: < 300 ms)`);
  const streamed = await page.evaluate(() => window.vexloBench.stream(2_000, 4));
  figures("streaming 2,000 pieces, render and commit per update", streamed.commits, "p95 ≤ 16 ms");
  console.log(`  pieces per update: ${(2_000 / Math.max(1, streamed.commits.length)).toFixed(1)}`);
  figures("streaming 2,000 pieces, frame interval", streamed.frames);
  console.log(`  tasks over 50 ms: ${streamed.longTasks.length}${streamed.longTasks.length ? ` (longest ${Math.max(...streamed.longTasks).toFixed(0)} ms)` : ""}  (goal: none)`);
} finally {
  await close();
}
