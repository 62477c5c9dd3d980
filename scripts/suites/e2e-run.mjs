// Runs the browser suite's test files side by side, the longest first, so that
// the last to end is a short one; prints the TAP report of them all. (The
// `node --test` command runs its files in the order of their names.)
//
// A file's length is its time in the last run, from the record this keeps
// (RECORD, in build/), else from the times kept beside this script
// (e2e-times.json, of a run on two cores); a file in neither (a new one) is
// placed by its size, at 0.2 s a line.
//
// Usage: node e2e-run.mjs RECORD JOBS DIR [FILE…]
//   runs FILE… in their order, or every *.test.mjs of DIR, JOBS at once;
//   exits 1 when a test failed.
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { run } from "node:test";
import { tap } from "node:test/reporters";
import { fileURLToPath } from "node:url";

const [record, jobs, dir, ...given] = process.argv.slice(2);

function read(file) {
  try {
    const times = JSON.parse(readFileSync(file, "utf8"));
    return times && typeof times === "object" && !Array.isArray(times) ? times : {};
  } catch {
    return {};
  }
}

const known = { ...read(path.join(path.dirname(fileURLToPath(import.meta.url)), "e2e-times.json")), ...read(record) };

function longestFirst() {
  const files = readdirSync(dir)
    .filter((name) => name.endsWith(".test.mjs"))
    .sort()
    .map((name) => {
      const file = path.resolve(dir, name);
      const ms = Number.isFinite(known[name]) ? known[name] : readFileSync(file, "utf8").split("\n").length * 200;
      return { file, ms };
    });
  return files.sort((a, b) => b.ms - a.ms).map(({ file }) => file);
}

const files = given.length > 0 ? given.map((file) => path.resolve(file)) : longestFirst();
const took = {};
let failed = false;
const stream = run({ files, concurrency: Math.max(1, Number(jobs) || 1) });
// A file's time: the sum of its top-level tests' times.
const count = (data) => {
  if (data.nesting !== 0 || !data.file) return;
  const name = path.basename(data.file);
  took[name] = (took[name] ?? 0) + Math.round(data.details?.duration_ms ?? 0);
};
stream.on("test:pass", count);
stream.on("test:fail", (data) => {
  count(data);
  if (data.nesting === 0) failed = true;
});
stream.compose(tap).pipe(process.stdout);
stream.on("end", () => {
  if (given.length === 0) {
    writeFileSync(`${record}.part`, `${JSON.stringify({ ...read(record), ...took }, null, 1)}\n`);
    renameSync(`${record}.part`, record);
  }
  process.exitCode = failed ? 1 : 0;
});
