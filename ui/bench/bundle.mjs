// Shared by the benchmark runners: bundles one TypeScript entry of ui/bench
// from the engine's own sources into a self-contained Node module, imports it
// and runs its `main`. Not part of the test suites.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function runBench(entry) {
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
        ssr: path.join(here, entry),
        rollupOptions: { output: { entryFileNames: "bench.mjs" } },
      },
    });
    const { main } = await import(pathToFileURL(path.join(outDir, "bench.mjs")).href);
    await main();
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
