// The browser suite's test files, the longest first, so that the last to end
// is a short one (files run side by side). A file's length is its time in the
// last run, from the record that `record` keeps in build/; a file without one
// (a fresh clone, a new file) is placed by its size, at 0.2 s a line, a rough
// measure that ranks the long files of this suite first.
//
//   node e2e-order.mjs order RECORD DIR        prints the files, one a line
//   node e2e-order.mjs record RECORD TAPLOG    keeps the times of the files that passed
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

const [what, record, from] = process.argv.slice(2);

function recorded() {
  try {
    const times = JSON.parse(readFileSync(record, "utf8"));
    return times && typeof times === "object" && !Array.isArray(times) ? times : {};
  } catch {
    return {};
  }
}

if (what === "order") {
  const times = recorded();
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
  // The TAP reporter ends each file with "ok N - PATH" (at the left margin), then its duration_ms.
  const times = recorded();
  const lines = existsSync(from) ? readFileSync(from, "utf8").split("\n") : [];
  for (let i = 0; i < lines.length; i += 1) {
    const passed = /^ok \d+ - (.+\.test\.mjs)$/.exec(lines[i]);
    if (!passed) continue;
    for (let j = i + 1; j < Math.min(lines.length, i + 6); j += 1) {
      const took = /^\s+duration_ms: ([\d.]+)$/.exec(lines[j]);
      if (took) {
        times[path.basename(passed[1])] = Math.round(Number(took[1]));
        break;
      }
    }
  }
  writeFileSync(`${record}.part`, `${JSON.stringify(times, null, 1)}\n`);
  renameSync(`${record}.part`, record);
} else {
  console.error("usage: e2e-order.mjs order RECORD DIR | record RECORD TAPLOG");
  process.exit(2);
}
