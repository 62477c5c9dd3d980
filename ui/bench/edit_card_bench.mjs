// The edit card benchmark: the real page in Debian's Chromium through
// `vexlo-driver --serve`, showing an edit card for a file of long lines a
// grammar is slow on, and the same diff opened from a finished turn's change
// row. Prints the time to its rows drawn and to its rows highlighted, and the
// longest task from then until the page is quiet; the load of the machine.
// Each run waits at most 30 s for its rows highlighted and 20 s for the page
// to be quiet, so that a loaded machine (where tasks are long all the time)
// slows the benchmark down but does not hold it up; it prints each run's time.
// One card is drawn first, so that what the page does once (loading the diff
// view, compiling a grammar) falls in none of the figures.
// Not part of the test suites.
//
//   node ui/bench/edit_card_bench.mjs        (after scripts/build)
//   BENCH_RUNS=2 sets the runs of each input (3);
//   BENCH_ONLY=<regular expression> measures only the inputs (and ways) whose names match.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { openBenchPage } from "./benchPage.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const only = new RegExp(process.env.BENCH_ONLY ?? "", "u");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const { page, close } = await openBenchPage(path.join(here, "edit_card_page.tsx"), "vexloEditCardBench");
page.on("console", (m) => m.text().startsWith("SLICES") && console.log(m.text().slice(0, 600)));
// A renderer that ends (out of memory, say) is told apart from a browser ended from outside.
page.on("crash", () => console.error("the page's renderer crashed"));
try {
  const names = await page.evaluate(() => window.vexloEditCardBench.names());
  await page.evaluate((n) => window.vexloEditCardBench.card(n), names[0]);
  console.log(`load average: ${load()}`);
  for (const name of names) {
    for (const [way, call] of [
      ["edit card", "card"],
      ["change row opened", "changeRow"],
    ]) {
      if (!only.test(`${name}, ${way}`)) continue;
      const runs = [];
      for (let i = 0; i < RUNS; i += 1) {
        await page.evaluate(() => window.vexloEditCardBench.mount());
        const started = Date.now();
        runs.push(await page.evaluate(([c, n]) => window.vexloEditCardBench[c](n), [call, name]));
        console.error(`  ${name}, ${way}: run ${i + 1} of ${RUNS} took ${((Date.now() - started) / 1_000).toFixed(1)} s (load ${load()})`);
      }
      const max = (key) => Math.max(...runs.map((run) => run[key])).toFixed(0);
      console.log(
        `${name}, ${way}: rows drawn in at most ${max("drawn")} ms (${max("firstHighlighted")} of them highlighted), highlighted in at most ${max("highlighted")} ms; ` +
          `longest task ${max("longestTask")} ms  (goal: < 200 ms)  (load ${load()})`,
      );
    }
  }
  console.log(`load average: ${load()}`);
} finally {
  await close();
}
