import { describe, expect, it, vi } from "vitest";

import { decide, isExactRule, prefixMatches } from "../policy";
import type { Examples } from "./examples";
import { buildExamples } from "./tables/build.examples";
import { gitExamples } from "./tables/git.examples";
import { nodeExamples } from "./tables/node.examples";
import { pythonExamples } from "./tables/python.examples";
import { servicesExamples } from "./tables/services.examples";

vi.mock("../../i18n", () => ({ t: (key: string) => key }));

const families: [string, Examples][] = [
  ["git", gitExamples],
  ["build", buildExamples],
  ["node", nodeExamples],
  ["python", pythonExamples],
  ["services", servicesExamples],
];

const decision = (command: string, prefix?: string) =>
  decide("ask", "run_command", { command }, prefix === undefined ? [] : [{ kind: "command", prefix }]);

describe.each(families)("the examples of the %s tables", (_family, examples) => {
  it.each(examples.covers)("the rule %j covers %j", (rule, command) => {
    expect(prefixMatches(command, rule)).toBe(true);
    expect(decision(command, rule).action).toBe("allow");
  });

  it.each(examples.asks)("under the rule %j, %j asks", (rule, command) => {
    expect(prefixMatches(command, rule)).toBe(false);
    expect(decision(command, rule).action).toBe("ask");
  });

  it.each(examples.offers ?? [])("%j offers %j", (command, offered, exact) => {
    expect(decision(command).suggestedPrefix ?? null).toBe(offered);
    if (offered !== null) {
      expect(isExactRule(offered)).toBe(exact);
      expect(prefixMatches(command, offered)).toBe(true);
    }
  });
});
