import { describe, expect, it, vi } from "vitest";

import { addAllowRule, setProjectRules } from "./permissions";
import type { AllowDocument, AllowEntry } from "./policy";

// The texts as key and values, so the test sees which text and rule a toast names.
vi.mock("../i18n", () => ({
  t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key),
}));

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
    // What the user answered "always" with is handed here as it was given.
    ["a shell", { kind: "command", prefix: "bash" }, undefined, null],
    ["an empty prefix", { kind: "command", prefix: " " }, undefined, null],
    ["a prefix to trim", { kind: "command", prefix: " git  " }, [{ kind: "command", prefix: "git status" }, { kind: "command", prefix: "git" }], "git"],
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
