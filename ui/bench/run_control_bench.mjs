// Runs the run-control benchmark: bundles run_control_bench.ts from the
// engine's own sources for Node and prints its figures: reading and writing
// chat backups, and restoring chats through the real store of vexlo-driver
// (build/vexlo-driver, or VEXLO_DRIVER). Not part of the test suites.
//
//   node ui/bench/run_control_bench.mjs
import path from "node:path";
import { fileURLToPath } from "node:url";

import { runBench } from "./bundle.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.VEXLO_DRIVER ??= path.resolve(here, "../../build/vexlo-driver");

await runBench("run_control_bench.ts");
