import { describe, expect, it } from "vitest";

import { shellWords } from "./shellWords";
import type { Level } from "./toolGrammar";
import { knownToolTables, staysWithinRule } from "./toolOptions";

/** Every level of a tool's table with the words that reach it: ["git"], ["git", "stash", "show"], … */
function* levels(level: Level, path: readonly string[]): Generator<[readonly string[], Level]> {
  yield [path, level];
  for (const [name, sub] of level.subs ?? []) yield* levels(sub, [...path, name]);
}

/** Whether a rule of the first `ruleWords` words of `command` covers the rest, as far as the tool's table goes. */
function covers(program: string, command: string, ruleWords: number): boolean {
  return staysWithinRule(program, shellWords(command)!, 0, ruleWords);
}

// A table may list an option as taking the next word where the tool gives it
// none; then the word after it is the tool's next option. So the grammar never
// takes a word that begins with "-" as a value: for every option listed as
// taking one, at every level of every known tool, an unlisted option after it
// is judged (and asks), while a plain value is taken.
describe("an option's value word", () => {
  it.each([...knownToolTables.keys()])("is never an option of its own for %s", (program) => {
    const tool = knownToolTables.get(program)!;
    const wrong: string[] = [];
    for (const [path, where] of levels(tool.root, [program])) {
      if (where.passOn === "all") continue;
      const options = new Map([...tool.everywhere, ...where.options]);
      for (const [option, arity] of options) {
        if (arity !== "value") continue;
        const rule = path.join(" ");
        if (covers(program, `${rule} ${option} --zz-unlisted`, path.length)) wrong.push(`${rule} ${option} --zz-unlisted`);
        if (!covers(program, `${rule} ${option} v1`, path.length)) wrong.push(`${rule} ${option} v1 (refused)`);
      }
    }
    expect({ wrong: wrong.length, first: wrong.slice(0, 5) }).toEqual({ wrong: 0, first: [] });
  });

  it("walks every level of the tables", () => {
    const count = (program: string) => [...levels(knownToolTables.get(program)!.root, [program])].length;
    expect(count("git")).toBeGreaterThan(60);
    expect(count("kubectl")).toBeGreaterThan(10);
  });
});
