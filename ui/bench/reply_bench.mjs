// The reply benchmark: the real page in Debian's Chromium through
// `vexlo-driver --serve`, drawing one reply at a time: a megabyte (and nine)
// of ordinary Markdown, replies nested thousands deep, and long lists and
// tables. Prints the time from putting the reply in the store to its first
// drawn frame (median of five, and the slowest) and to the frame where all its
// Markdown is drawn, and the longest task in between, with the load of the
// machine. Not part of the test suites.
//
//   node ui/bench/reply_bench.mjs        (after scripts/build)
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { openBenchPage } from "./benchPage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const { page, close } = await openBenchPage(path.join(here, "reply_page.tsx"), "vexloReplyBench");
try {
  console.log(`load average: ${load()}`);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  for (const name of await page.evaluate(() => window.vexloReplyBench.names())) {
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) runs.push(await page.evaluate((n) => window.vexloReplyBench.draw(n), name));
    const { chars, plain } = runs.at(-1);
    const first = runs.map((run) => run.first);
    console.log(
      `${name} (${chars.toLocaleString("en")} characters, ${(chars - plain).toLocaleString("en")} as Markdown): ` +
        `first frame median ${median(first).toFixed(0)} ms, max ${Math.max(...first).toFixed(0)} ms  (goal: < 300 ms); ` +
        `all drawn median ${median(runs.map((run) => run.all)).toFixed(0)} ms; longest task ${Math.max(...runs.map((run) => run.longestTask)).toFixed(0)} ms`,
    );
  }
  console.log(`load average: ${load()}`);
} finally {
  await close();
}
