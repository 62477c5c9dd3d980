// Runs the agent-core benchmark: bundles agent_core_bench.ts from the engine's
// own sources for Node and prints its figures. Not part of the test suites.
//
//   node ui/bench/agent_core_bench.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = mkdtempSync(path.join(tmpdir(), "vexlo-bench-"));
try {
  await build({
    configFile: false,
    logLevel: "silent",
    root: path.resolve(here, ".."),
    // One self-contained file: the packages are bundled too.
    ssr: { noExternal: true },
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      ssr: path.join(here, "agent_core_bench.ts"),
      rollupOptions: { output: { entryFileNames: "bench.mjs" } },
    },
  });
  const { main } = await import(pathToFileURL(path.join(outDir, "bench.mjs")).href);
  await main();
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
