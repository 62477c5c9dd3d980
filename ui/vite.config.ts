import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The page is served from the root of the app's own scheme (and of the test
// bridge), so every asset is referenced by an absolute path. The build writes
// plain files without inline scripts: the content security policy allows
// scripts only by source and hash.
export default defineConfig({
  base: "/",
  plugins: [tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    // The page is one script by design (the asset set has no split chunks).
    chunkSizeWarningLimit: 1_500,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
