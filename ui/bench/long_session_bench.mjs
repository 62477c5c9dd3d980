// The long-session benchmark: the real page in Debian's Chromium through
// `vexlo-driver --serve`, with a chat of 300 turns (text, lists, a code block
// every tenth turn) stored through the real store commands. Prints the time
// from the click on its sidebar row to its last turn drawn in view, the
// longest task meanwhile, each frame's main-thread time while scrolling it
// from top to bottom, and how much the page's web process grew for it (PSS
// after a garbage collection). Not part of the test suites.
//
//   node ui/bench/long_session_bench.mjs        (after scripts/build)
//   BENCH_UI=/some/other/ui node ui/bench/long_session_bench.mjs
//     measures that tree's page sources (a copy of main, say) with this bench
//     module copied into its bench/ folder.
//   BENCH_RUNS=5 sets the runs (a fresh browser each; medians printed).
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { openBenchPage } from "./benchPage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = process.env.BENCH_UI ? path.resolve(process.env.BENCH_UI) : path.dirname(here);
const runs = Number(process.env.BENCH_RUNS ?? 3);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
};
const median = (values) => quantile(values, 0.5);
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");

function pssKiB(pid) {
  try {
    const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

/** The PSS of the browser's renderer processes, in MiB, after a garbage collection in the page. */
async function rendererMiB(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("HeapProfiler.collectGarbage");
  await session.detach();
  const browserSession = await page.context().browser().newBrowserCDPSession();
  const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
  await browserSession.detach();
  const kib = processInfo.filter((p) => p.type === "renderer").reduce((sum, p) => sum + pssKiB(p.id), 0);
  return kib / 1024;
}

async function once() {
  const { page, close } = await openBenchPage(path.join(ui, "bench", "long_session_page.tsx"), "vexloLongSession");
  try {
    await page.evaluate(() => window.vexloLongSession.prepare());
    const before = await rendererMiB(page);
    const loadOpen = load();
    const opened = await page.evaluate(() => window.vexloLongSession.open());
    const loadScroll = load();
    const scrolled = await page.evaluate(() => window.vexloLongSession.scroll(300));
    const after = await rendererMiB(page);
    return { ...opened, loadOpen, loadScroll, work: scrolled.work, intervals: scrolled.intervals, growth: after - before };
  } finally {
    await close();
  }
}

console.log(`long session (300 turns) in Chromium through the bridge; page sources: ${ui}`);
const results = [];
for (let run = 0; run < runs; run += 1) {
  const r = await once();
  results.push(r);
  console.log(
    `  run ${run + 1}: click→last turn ${r.lastTurnMs.toFixed(0)} ms, longest task ${r.longestTaskMs.toFixed(0)} ms (load ${r.loadOpen}); ` +
      `scroll frame p95 ${quantile(r.work, 0.95).toFixed(1)} ms over ${r.work.length} frames, interval p95 ${quantile(r.intervals, 0.95).toFixed(1)} ms (load ${r.loadScroll}); ` +
      `web process +${r.growth.toFixed(1)} MiB; turns drawn ${r.drawnTurns}`,
  );
}
console.log(`  longest task from: ${results[0].source}`);
console.log(`median click→last turn visible: ${median(results.map((r) => r.lastTurnMs)).toFixed(0)} ms  (goal: ≤ 300 ms)`);
console.log(`median longest task: ${median(results.map((r) => r.longestTaskMs)).toFixed(0)} ms  (goal: ≤ 100 ms)`);
console.log(`median scroll frame time p95: ${median(results.map((r) => quantile(r.work, 0.95))).toFixed(1)} ms  (goal: < 16 ms)`);
console.log(`median scroll frame interval p95: ${median(results.map((r) => quantile(r.intervals, 0.95))).toFixed(1)} ms`);
console.log(`median web process growth: ${median(results.map((r) => r.growth)).toFixed(1)} MiB  (goal: < 50 MiB)`);
console.log(`load average now: ${load()}`);
