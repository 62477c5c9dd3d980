import { describe, expect, it, vi } from "vitest";

import { shellWords } from "../shellWords";
import { decide, isExactRule, isRefusedPrefix, prefixMatches, typedRule } from "../policy";
import { families, tableOf } from "../toolOptions";

vi.mock("../../i18n", () => ({ t: (key: string) => key }));

const decision = (command: string, prefix?: string) =>
  decide("ask", "run_command", { command }, prefix === undefined ? [] : [{ kind: "command", prefix }]);

/** The program a rule's words name first, without a folder's "./" ("./gradlew" is gradlew). */
const programOf = (rule: string): string => (shellWords(rule)?.[0]?.text ?? "").replace(/^\.\//, "").toLowerCase();

// Every tool family's file carries its examples beside its tables: each must
// hold, and each table must have at least one rule it covers and one it must
// ask for.
describe.each(families)("the examples of the %s tables", (_family, { tables, examples }) => {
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

  // None is offered, a typed one is refused, a stored one covers nothing, not even its own command.
  it.each(examples.refuses ?? [])("the rule %j may not be made", (rule) => {
    expect(isRefusedPrefix(rule)).toBe(true);
    expect(decision(rule).suggestedPrefix).toBeUndefined();
    expect(prefixMatches(rule, rule)).toBe(false);
    expect(decision(rule, rule).action).toBe("ask");
    expect(typedRule(rule, [])).toEqual({ kind: "refused", why: "runsAny", prefix: rule });
  });

  // A program that runs any command it is given has no rule: it needs a refused example instead.
  it.each(Object.keys(tables))("has a covered and an asked example for %s", (name) => {
    const names = (rule: string) => {
      const program = programOf(rule);
      return program === name || (program.startsWith(name) && /^[0-9.]+$/.test(program.slice(name.length)) && tableOf(program) !== undefined);
    };
    const named = (pairs: readonly (readonly [string, string])[]) => pairs.filter(([rule]) => names(rule)).length;
    const refused = (examples.refuses ?? []).filter(names).length > 0;
    const expected = tables[name]!.runs?.any === "command" ? { covers: false, asks: false, refused: true } : { covers: true, asks: true, refused };
    expect({ name, covers: named(examples.covers) > 0, asks: named(examples.asks) > 0, refused }).toEqual({ name, ...expected });
  });
});
