// The browser suite's test files, the longest first, so that the last to end
// is a short one (files run side by side). A file's length is its time in the
// last run, from the record that `record` keeps in build/, else from the times
// kept beside this script (e2e-times.json, of a run on two cores); a file in
// neither (a new one) is placed by its size, at 0.2 s a line.
//
//   node e2e-order.mjs order RECORD DIR        prints the files, one a line
//   node e2e-order.mjs record RECORD TIMES     keeps the files' times of this run (TIMES: what
//                                              the reporter e2e-times.mjs wrote)
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [what, record, from] = process.argv.slice(2);

function read(file) {
  try {
    const times = JSON.parse(readFileSync(file, "utf8"));
    return times && typeof times === "object" && !Array.isArray(times) ? times : {};
  } catch {
    return {};
  }
}

const recorded = () => read(record);
// The times of a run on two cores kept beside this script: the first guess of a fresh clone.
const seed = () => read(path.join(path.dirname(fileURLToPath(import.meta.url)), "e2e-times.json"));

if (what === "order") {
  const times = { ...seed(), ...recorded() };
  const files = readdirSync(from)
    .filter((name) => name.endsWith(".test.mjs"))
    .sort()
    .map((name) => {
      const file = path.join(from, name);
      const known = times[name];
      const guess = readFileSync(file, "utf8").split("\n").length * 200;
      return { file, ms: Number.isFinite(known) ? known : guess };
    });
  files.sort((a, b) => b.ms - a.ms);
  for (const { file } of files) console.log(file);
} else if (what === "record") {
  // Lines "FILE\tMS" of e2e-times.mjs, one per top-level test: a file's time is their sum.
  const times = recorded();
  const sums = {};
  for (const line of existsSync(from) ? readFileSync(from, "utf8").split("\n") : []) {
    const [file, ms] = line.split("\t");
    if (file && Number.isFinite(Number(ms))) sums[path.basename(file)] = (sums[path.basename(file)] ?? 0) + Number(ms);
  }
  writeFileSync(`${record}.part`, `${JSON.stringify({ ...times, ...sums }, null, 1)}\n`);
  renameSync(`${record}.part`, record);
} else {
  console.error("usage: e2e-order.mjs order RECORD DIR | record RECORD TIMES");
  process.exit(2);
}
