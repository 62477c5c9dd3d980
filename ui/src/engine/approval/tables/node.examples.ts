import type { Examples } from "../examples";

export const nodeExamples: Examples = {
  covers: [
    ["npm install", "npm install file:vendor/x"],
    ["npm test", "npm test --silent"],
    ["npm", "npm test -w other"],
    ["deno test", "deno test src"],
    ["bun test", "bun test --coverage"],
  ],
  asks: [
    ["npm install", "npm install file:../x"],
    ["npm install", "npm install file:///outside/x"],
    // A workspace option runs another package's script.
    ["npm test", "npm test --workspaces"],
    ["npm test", "npm test -w other"],
    ["npm run build", "npm run build --workspace=other"],
    ["pnpm test", "pnpm test -r"],
    // Code from an address.
    ["deno test", "deno test https://example.com/evil_test.ts"],
    // Commands that never end.
    ["deno test", "deno test --watch"],
    ["bun test", "bun test --watch"],
  ],
};
