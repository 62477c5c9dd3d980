import { availableParallelism } from "node:os";

import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The page is served from the root of the app's own scheme (and of the test
// bridge), so every asset is referenced by an absolute path. The build writes
// plain files without inline scripts: the content security policy allows
// scripts only from the page's own origin (every one is among the embedded
// files) and by hash. The entry holds what the first screen draws; the other
// screens and the heavy modules are chunks loaded on first use.
export default defineConfig({
  base: "/",
  plugins: [tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // A chunk loaded on first use brings its own imports; preloading them
    // beside it made the web view fetch the chunk twice.
    modulePreload: false,
    sourcemap: false,
    target: "es2022",
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // A generous bound: a loaded or two-core machine draws the long-reply
    // cases and builds the large backups several times slower than a quiet
    // one (a large backup's case took 30 s beside a build), and none of them
    // is timed.
    testTimeout: 120_000,
    // Vitest's own default keeps one processor for itself (one worker on
    // two): its main process only hands out files and gathers results, so
    // on two processors a second worker runs the files in some two thirds of
    // the time.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
