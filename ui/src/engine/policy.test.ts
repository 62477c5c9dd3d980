import { describe, expect, it, vi } from "vitest";

import {
  addAllowRule,
  cleanAllowRules,
  decide,
  hasShellOperators,
  isRefusedPrefix,
  nextMode,
  planModeText,
  prefixMatches,
  readAllowDocument,
  setProjectRules,
  suggestPrefix,
  type AllowDocument,
  type AllowEntry,
  type PermissionDecision,
} from "./policy";
import type { PermMode } from "./store";

// The texts as key and values, so the test sees which text and rule a toast names.
vi.mock("../i18n", () => ({
  t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key),
}));

const npmTest: AllowEntry[] = [{ kind: "command", prefix: "npm test" }];
const edits: AllowEntry[] = [{ kind: "edits" }];
const run = (command: unknown) => ({ command });

describe("decide", () => {
  it.each<[string, PermMode, string, unknown, AllowEntry[], PermissionDecision]>([
    ["read tools in plan mode", "plan", "read_file", { path: "a" }, [], { action: "allow", reason: "read" }],
    ["meta tools in plan mode", "plan", "ask_user", {}, [], { action: "allow", reason: "read" }],
    ["edits in plan mode", "plan", "edit_file", {}, edits, { action: "deny", reason: planModeText }],
    ["commands in plan mode", "plan", "run_command", run("ls"), npmTest, { action: "deny", reason: planModeText }],
    ["an unknown name", "ask", "rm_rf", {}, [], { action: "deny", reason: 'Unknown tool "rm_rf".' }],
    ["an edit in acceptEdits", "acceptEdits", "write_file", {}, [], { action: "allow", reason: "mode" }],
    ["an edit with the edits rule", "ask", "edit_file", {}, edits, { action: "allow", reason: "allowlist" }],
    ["an edit without a rule", "ask", "write_file", {}, npmTest, { action: "ask" }],
    ["a command in acceptEdits", "acceptEdits", "run_command", run("npm run build"), edits, { action: "ask", suggestedPrefix: "npm run build" }],
    ["a command matching a rule", "ask", "run_command", run("npm test"), npmTest, { action: "allow", reason: "allowlist" }],
    ["the same in other case and spacing", "ask", "run_command", run("  npm  TEST  --watch"), npmTest, { action: "allow", reason: "allowlist" }],
    ["a rule with a second command", "ask", "run_command", run("npm test && rm -rf x"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a substitution", "ask", "run_command", run("npm test $(rm x)"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a subshell", "ask", "run_command", run("npm test (x)"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a parameter expansion", "ask", "run_command", run("npm test ${x}"), npmTest, { action: "ask", reason: "operators" }],
    ["two lines", "ask", "run_command", run("ls\nrm x"), [], { action: "ask", reason: "operators" }],
    ["a plain variable", "ask", "run_command", run("echo $HOME"), [], { action: "ask", suggestedPrefix: "echo" }],
    ["no command text", "ask", "run_command", run(5), [], { action: "ask", suggestedPrefix: "" }],
    // A suggestion that would allow running anything is not offered.
    ["a package runner with options only", "ask", "run_command", run("npx -y cowsay"), [], { action: "ask" }],
    ["a shell", "ask", "run_command", run("bash -c ls"), [], { action: "ask" }],
    ["sudo", "ask", "run_command", run("sudo apt update"), [], { action: "ask" }],
  ])("%s", (_name, mode, tool, args, rules, expected) => {
    expect(decide(mode, tool, args, rules)).toStrictEqual(expected);
  });
});

describe("the shell-operator test", () => {
  it.each<[string, boolean]>([
    ["npm test", false],
    ["echo $HOME $PATH", false],
    ["git log --format=%H", false],
    ...[";", "&", "|", "`", "<", ">", "\r", "\n", "$(", "@(", "${", "$'", "(", ")", "{", "}"].map(
      (op): [string, boolean] => [`echo a${op}b`, true],
    ),
    // Typographic quotes U+2018–U+201F and dashes U+2010–U+2015, at both ends of each range.
    ...["\u2010", "\u2015", "\u2018", "\u201c", "\u201f"].map((op): [string, boolean] => [`echo ${op}x`, true]),
    ["echo \u2016x", false],
    ["echo \u2020x", false],
  ])("%j → %s", (command, expected) => {
    expect(hasShellOperators(command)).toBe(expected);
  });
});

describe("prefix match", () => {
  it.each<[string, string, boolean]>([
    ["npm test -- --watch", "npm test", true],
    ["NPM Test", "npm test", true],
    ["npm tester", "npm test", false],
    ["npm", "npm test", false],
    ["npm test", "   ", false],
    ["\tgit\t status ", "git status", true],
  ])("%j with %j → %s", (command, prefix, expected) => {
    expect(prefixMatches(command, prefix)).toBe(expected);
  });
});

describe("suggested prefix", () => {
  it.each<[string, string]>([
    ["npm run build -- --prod", "npm run build"],
    ["git status", "git status"],
    ["python -m pytest -q", "python -m pytest"],
    ["cargo --version", "cargo"],
    ["Get-ChildItem src", "Get-ChildItem"],
    ["npm.cmd install lodash", "npm.cmd install"],
    ["yarn dlx create-app", "yarn dlx create-app"],
    ["npx -y cowsay", "npx"],
    ["", ""],
    ["git", "git"],
    ["npm run --silent", "npm run"],
    ["Git Status -s", "Git Status"],
  ])("%j → %j", (command, expected) => {
    expect(suggestPrefix(command)).toBe(expected);
  });
});

describe("prefixes that may never be always allowed", () => {
  it.each<[string, boolean]>([
    ["python -m pytest", false],
    ["node build.js", false],
    ["npx tsc", false],
    ["git status", false],
    ["npm run build", false],
    ["", false],
    ["bash", true],
    ["/usr/bin/env", true],
    ["SUDO", true],
    ["xargs", true],
    ["timeout 5", true],
    [".", true],
    ["pwsh.exe", true],
    ["node", true],
    ["python3 -u", true],
    ["npx -y", true],
    ["npx", true],
    ["npm exec", true],
    ["npm.cmd X", true],
    ["pnpm dlx", true],
    ["yarn dlx", true],
    ["bun x", true],
    ["uv tool run", true],
    ["npm exec tsc", false],
    ["FOO=1", true],
    ["FOO=1 bash", true],
    ["FOO=1 npm test", false],
  ])("%j → %s", (prefix, refused) => {
    expect(isRefusedPrefix(prefix)).toBe(refused);
  });
});

describe("cleaning allow rules", () => {
  it.each<[string, unknown, AllowEntry[]]>([
    ["not an array", { kind: "edits" }, []],
    [
      "duplicates, spacing and case",
      [{ kind: "edits" }, { kind: "edits" }, { kind: "command", prefix: "  git   push " }, { kind: "command", prefix: "GIT PUSH" }],
      [{ kind: "edits" }, { kind: "command", prefix: "git push" }],
    ],
    [
      "elements that fail",
      [
        null,
        "edits",
        [{ kind: "edits" }],
        { kind: "command" },
        { kind: "command", prefix: 5 },
        { kind: "command", prefix: "   " },
        { kind: "command", prefix: "npm test && x" },
        { kind: "command", prefix: "a".repeat(201) },
        { kind: "Edits" },
        { kind: "command", prefix: "a".repeat(200) },
      ],
      [{ kind: "command", prefix: "a".repeat(200) }],
    ],
    // Rules the user typed are kept even where "always" would refuse them.
    ["a typed wrapper", [{ kind: "command", prefix: "bash", extra: 1 }], [{ kind: "command", prefix: "bash" }]],
  ])("%s", (_name, value, expected) => {
    expect(cleanAllowRules(value)).toStrictEqual(expected);
  });

  it("reads a stored document of any shape", () => {
    expect(readAllowDocument([1])).toEqual({});
    expect(readAllowDocument(null)).toEqual({});
    const read = readAllowDocument(JSON.parse('{"p1":[{"kind":"edits"}],"p2":"x","p3":[],"__proto__":[{"kind":"edits"}]}'));
    expect(read).toEqual({ p1: [{ kind: "edits" }], ["__proto__"]: [{ kind: "edits" }] });
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
  });
});

describe("allow-rule actions", () => {
  const start: AllowDocument = { p1: [{ kind: "command", prefix: "git status" }], p2: [{ kind: "edits" }] };

  it("set a project's rules, dropping its member when none are left, and ignore a failed write", async () => {
    const written: AllowDocument[] = [];
    const next = await setProjectRules(start, "p1", [], (document) => {
      written.push(document);
      return Promise.reject(new Error("Yazılamadı"));
    });
    expect(next).toEqual({ p2: [{ kind: "edits" }] });
    expect(written).toEqual([next]);
    expect(start.p1).toHaveLength(1);
  });

  it.each<[string, AllowEntry, AllowEntry[] | undefined, string | null]>([
    ["the edits rule", { kind: "edits" }, [{ kind: "command", prefix: "git status" }, { kind: "edits" }], "settings.allowEdits"],
    ["a command rule", { kind: "command", prefix: " npm  test " }, [{ kind: "command", prefix: "git status" }, { kind: "command", prefix: "npm test" }], "npm test"],
    ["a refused prefix", { kind: "command", prefix: "npx" }, undefined, null],
    ["a prefix with operators", { kind: "command", prefix: "a; b" }, undefined, null],
  ])("add %s with its toast", async (_name, rule, rules, toastRule) => {
    const write = vi.fn();
    const toast = vi.fn();
    const next = await addAllowRule(start, "p1", rule, write, toast);
    if (rules === undefined) {
      expect(next).toBe(start);
      expect(write).not.toHaveBeenCalled();
      expect(toast).not.toHaveBeenCalled();
      return;
    }
    expect(next).toEqual({ p1: rules, p2: [{ kind: "edits" }] });
    expect(write).toHaveBeenCalledWith(next);
    expect(toast).toHaveBeenCalledWith("success", `toast.allowAdded ${JSON.stringify({ rule: toastRule })}`);
  });
});

describe("modes", () => {
  it("cycle ask, acceptEdits, plan and back", () => {
    expect([nextMode("ask"), nextMode("acceptEdits"), nextMode("plan")]).toEqual(["acceptEdits", "plan", "ask"]);
  });
});
