// The package's scripts name files that exist: every path a `node` script
// runs is in the package, and `npm run e2e` runs the browser tests the
// browser suite runs (scripts/suites/40-ui-browser).

import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

const packageRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const scripts = (JSON.parse(readFileSync(path.join(packageRoot, "package.json"), "utf8")) as { scripts: Record<string, string> }).scripts;
const suite = readFileSync(path.join(packageRoot, "..", "scripts", "suites", "40-ui-browser"), "utf8");

describe("package scripts", () => {
  it.each(Object.entries(scripts).filter(([, command]) => command.startsWith("node ")))("%s names paths that exist", (_, command) => {
    const paths = command.split(/\s+/).slice(1).filter((word) => !word.startsWith("-"));
    expect(paths.length).toBeGreaterThan(0);
    for (const name of paths) expect(existsSync(path.join(packageRoot, name)), name).toBe(true);
  });

  it("e2e runs the browser suite's tests", () => {
    const folder = scripts.e2e?.split(/\s+/).at(-1);
    expect(folder).toBeDefined();
    // The suite runs the same folder, through node's runner or its own that orders the files.
    expect(suite).toMatch(new RegExp(`node (--test|"\\$root/scripts/suites/e2e-run\\.mjs") .*${folder!.replace(/\/$/, "").replace(/[/.]/g, "\\$&")}`));
  });
});
