// The reply benchmark: the real page in Debian's Chromium through
// `vexlo-driver --serve`, drawing one reply at a time: a megabyte (and nine)
// of ordinary Markdown, replies nested thousands deep, long lists and
// tables, and small replies that become a great deal (a table padded to a
// million cells, a code block the highlighter is slow on, setext headings).
// Prints the time from putting the reply in the store to its first drawn
// frame (median of the runs, and the slowest) and to the frame where all its
// Markdown is drawn, and the longest task from then until the page is quiet.
// Then opens stored sessions from the sidebar (eight replies of a megabyte,
// 120 small replies of wide tables) and prints the time to the last reply
// drawn and the longest task until the page is quiet, background parsing
// included; and again with the same document put in the store as it is,
// which leaves out the native store and the bridge (whose WebSocket carries
// the whole document as one message). For each: the JavaScript heap's peak, sampled every 50 ms, and
// what stays of it after a garbage collection; the load of the machine. A
// short reply is drawn first, so that what the page does once (loading the
// Markdown view, compiling a grammar) falls in none of the figures.
// Not part of the test suites.
//
//   node ui/bench/reply_bench.mjs        (after scripts/build)
//   BENCH_RUNS=2 sets the runs of each reply (5), BENCH_OPEN_RUNS those of each stored session (1);
//   BENCH_ONLY=<regular expression> measures only the inputs whose names match.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { openBenchPage } from "./benchPage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const OPEN_RUNS = Number(process.env.BENCH_OPEN_RUNS ?? 1);
const only = new RegExp(process.env.BENCH_ONLY ?? "", "u");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const mb = (bytes) => `${(bytes / 1_048_576).toFixed(0)} MB`;

const { page, close } = await openBenchPage(path.join(here, "reply_page.tsx"), "vexloReplyBench");
const cdp = await page.context().newCDPSession(page);

/** Runs `work` while sampling the heap: its result, the heap's peak, and what stays after a garbage collection. */
async function withHeap(work) {
  await cdp.send("HeapProfiler.collectGarbage");
  let peak = (await cdp.send("Runtime.getHeapUsage")).usedSize;
  let done = false;
  const sampling = (async () => {
    while (!done) {
      peak = Math.max(peak, (await cdp.send("Runtime.getHeapUsage")).usedSize);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  try {
    const result = await work();
    peak = Math.max(peak, (await cdp.send("Runtime.getHeapUsage")).usedSize);
    return { result, peak };
  } finally {
    done = true;
    await sampling;
  }
}
const kept = async () => {
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
};

try {
  await page.evaluate(() => window.vexloReplyBench.warmUp());
  console.log(`load average: ${load()}`);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const name of await page.evaluate(() => window.vexloReplyBench.names())) {
    if (!only.test(name)) continue;
    // A fresh root, so that nothing drawn before stays in the heap.
    await page.evaluate(() => window.vexloReplyBench.mount());
    const runs = [];
    let peak = 0;
    for (let i = 0; i < RUNS; i += 1) {
      const measured = await withHeap(() => page.evaluate((n) => window.vexloReplyBench.draw(n), name));
      runs.push(measured.result);
      peak = Math.max(peak, measured.peak);
    }
    const { chars, plain } = runs.at(-1);
    const first = runs.map((run) => run.first);
    console.log(
      `${name} (${chars.toLocaleString("en")} characters, ${(chars - plain).toLocaleString("en")} as Markdown): ` +
        `first frame median ${median(first).toFixed(0)} ms, max ${Math.max(...first).toFixed(0)} ms  (goal: < 300 ms); ` +
        `all drawn median ${median(runs.map((run) => run.all)).toFixed(0)} ms; longest task ${Math.max(...runs.map((run) => run.longestTask)).toFixed(0)} ms; ` +
        `heap peak ${mb(peak)}, kept ${mb(await kept())}  (load ${load()})`,
    );
  }
  for (const name of await page.evaluate(() => window.vexloReplyBench.storedNames())) {
    if (!only.test(name)) continue;
    for (let i = 0; i < OPEN_RUNS; i += 1) {
      await page.evaluate(() => window.vexloReplyBench.mount());
      const { id, last, chars } = await page.evaluate((n) => window.vexloReplyBench.store(n), name);
      const { result, peak } = await withHeap(() => page.evaluate(([i, l]) => window.vexloReplyBench.open(i, l), [id, last]));
      console.log(
        `${name} (${chars.toLocaleString("en")} characters), opened: last reply drawn in ${result.shown.toFixed(0)} ms; ` +
          `longest task ${result.longestTask.toFixed(0)} ms; heap peak ${mb(peak)}, kept ${mb(await kept())}  (load ${load()})`,
      );
      // The same document put in the store as it is: the drawing alone, without the native store and the bridge.
      await page.evaluate(() => window.vexloReplyBench.mount());
      const shown = await withHeap(() => page.evaluate((n) => window.vexloReplyBench.show(n), name));
      console.log(
        `${name}, shown from the store: last reply drawn in ${shown.result.shown.toFixed(0)} ms; ` +
          `longest task ${shown.result.longestTask.toFixed(0)} ms; heap peak ${mb(shown.peak)}, kept ${mb(await kept())}  (load ${load()})`,
      );
    }
  }
  console.log(`load average: ${load()}`);
} finally {
  await close();
}
