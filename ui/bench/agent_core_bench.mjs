// Runs the agent-core benchmark: bundles agent_core_bench.ts from the engine's
// own sources for Node and prints its figures. Not part of the test suites.
//
//   node ui/bench/agent_core_bench.mjs
import { runBench } from "./bundle.mjs";

await runBench("agent_core_bench.ts");
