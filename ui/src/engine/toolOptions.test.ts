import { describe, expect, it } from "vitest";

import { shellWords } from "./shellWords";
import type { Level } from "./toolGrammar";
import { judgeWords, knownToolTables } from "./toolOptions";

/** Every level of a tool's table with the words that reach it: ["git"], ["git", "stash", "show"], … */
function* levels(level: Level, path: readonly string[]): Generator<[readonly string[], Level]> {
  yield [path, level];
  if (level.plain.kind === "subcommands") for (const [name, sub] of level.plain.subs) yield* levels(sub, [...path, name]);
}

/** Whether the tool's table knows every word of `command` after the program. */
function covers(program: string, command: string): boolean {
  return judgeWords(knownToolTables.get(program)!, shellWords(command)!, 0).kind === "within";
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
      if (where.plain.kind === "program") continue;
      const options = new Map([...tool.everywhere, ...where.options]);
      for (const [option, arity] of options) {
        if (arity !== "value") continue;
        // A level that never ends without one of its options is given the first, with those it needs beside it.
        const rule = [...path, ...(where.endsWith?.[0] ?? [])].join(" ");
        if (covers(program, `${rule} ${option} --zz-unlisted`)) wrong.push(`${rule} ${option} --zz-unlisted`);
        if (!covers(program, `${rule} ${option} v1`)) wrong.push(`${rule} ${option} v1 (refused)`);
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

// Every level says what its plain words are, so that a word past what a
// table lists can only ask: a subcommand it does not list, an argument it
// does not allow, or a program a rule does not name.
describe("the levels of every table", () => {
  it.each([...knownToolTables.keys()])("declare what their plain words are in %s", (program) => {
    const tool = knownToolTables.get(program)!;
    const wrong: string[] = [];
    for (const [path, where] of levels(tool.root, [program])) {
      const name = path.join(" ");
      const plain = where.plain as { kind: string };
      if (!["subcommands", "arguments", "program"].includes(plain.kind)) wrong.push(`${name}: ${plain.kind}`);
      // The words are looked up in lower case: a key that is not would never be reached.
      if (where.plain.kind === "subcommands") {
        for (const key of where.plain.subs.keys()) if (key !== key.toLowerCase() || key === "") wrong.push(`${name} ${key}`);
      }
      // An option listed for every level means the same at each: no level lists it again, in its own meaning.
      for (const option of where.options.keys()) if (tool.everywhere.has(option)) wrong.push(`${name} ${option}`);
    }
    expect(wrong).toEqual([]);
  });
});

/** The level the words after the program reach in its table. */
function levelAt(program: string, subs: readonly string[]): Level {
  let where = knownToolTables.get(program)!.root;
  for (const name of subs) {
    if (where.plain.kind !== "subcommands") throw new Error(`${program} ${subs.join(" ")}: no subcommands`);
    where = where.plain.subs.get(name)!;
  }
  return where;
}

// Options the tools give a value only after "=" (or attached, for a short
// one), or none: listed as taking the next word, they would swallow a word
// the tool reads as a path, a revision or a subcommand.
describe("options with a value only after '='", () => {
  it.each<[string, string[], string[]]>([
    ["git", ["diff"], ["-U", "--unified"]],
    ["git", ["log"], ["-U", "--unified", "--format", "--min-parents", "--max-parents"]],
    ["git", ["shortlog"], ["--format"]],
    ["git", ["blame"], ["--abbrev"]],
    ["git", ["branch"], ["--abbrev"]],
    ["git", ["describe"], ["--abbrev"]],
    ["git", ["merge"], ["--log"]],
    ["git", ["pull"], ["--log", "--recurse-submodules"]],
    ["kubectl", ["describe"], ["--show-events"]],
    ["terraform", ["plan"], ["-lock", "-input", "-refresh"]],
    ["terraform", ["init"], ["-lock", "-input", "-backend", "-get"]],
    ["terraform", ["fmt"], ["-list"]],
    ["go", ["build"], ["-buildvcs"]],
    ["go", ["test"], ["-buildvcs"]],
    ["mvn", [], ["-DskipTests", "-Dmaven.test.skip"]],
  ])("%s %j: %j", (program, subs, options) => {
    const where = levelAt(program, subs);
    expect(options.map((option) => [option, where.options.get(option)])).toEqual(options.map((option) => [option, "optional"]));
  });

  it("gh reads -w as --workflow only in run list; elsewhere it opens a browser and is not listed", () => {
    expect(levelAt("gh", ["run", "list"]).options.get("-w")).toBe("value");
    for (const subs of [["pr", "view"], ["pr", "list"], ["issue", "view"], ["repo", "view"], ["run", "view"], ["workflow", "view"], ["search", "repos"]]) {
      expect([subs, levelAt("gh", subs).options.get("-w")]).toEqual([subs, undefined]);
    }
  });
});
