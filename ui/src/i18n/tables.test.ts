import { describe, expect, it } from "vitest";

import { TEXT_TABLES, lookupText, translator, type TextTree } from ".";
import { accountTexts as enAccount } from "./en/account";
import { coreTexts as enCore } from "./en/core";
import { desktopTexts as enDesktop } from "./en/desktop";
import { accountTexts as trAccount } from "./tr/account";
import { coreTexts as trCore } from "./tr/core";
import { desktopTexts as trDesktop } from "./tr/desktop";
import { accountKeys, addedKeys, coreKeys, desktopKeys, fixedEnglish, fixedTexts, linuxTexts, mendedTexts } from "./tables.expected";

/** Every leaf of a table as key -> value (values of any type, to catch non-strings). */
function leaves(tree: unknown, prefix = "", out = new Map<string, unknown>()): Map<string, unknown> {
  for (const [name, value] of Object.entries(tree as Record<string, unknown>)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (value !== null && typeof value === "object" && !Array.isArray(value)) leaves(value, key, out);
    else out.set(key, value);
  }
  return out;
}

function expand(groups: Readonly<Record<string, readonly string[]>>): string[] {
  return Object.entries(groups).flatMap(([group, names]) => names.map((name) => `${group}.${name}`));
}

const placeholders = (text: string) => [...new Set(text.match(/\{[A-Za-z0-9_]+\}/g) ?? [])].sort();

const parts = [
  { name: "core", keys: expand(coreKeys), en: enCore, tr: trCore },
  { name: "account and page", keys: expand(accountKeys), en: enAccount, tr: trAccount },
  { name: "desktop and MCP", keys: expand(desktopKeys), en: enDesktop, tr: trDesktop },
];

describe("the text tables", () => {
  const en = leaves(TEXT_TABLES.en);
  const tr = leaves(TEXT_TABLES.tr);

  it("hold the same keys in both languages, every leaf a text with the same placeholders", () => {
    expect([...tr.keys()].sort()).toEqual([...en.keys()].sort());
    for (const [key, text] of en) {
      expect(typeof text, key).toBe("string");
      expect(typeof tr.get(key), key).toBe("string");
      expect(placeholders(tr.get(key) as string), key).toEqual(placeholders(text as string));
    }
  });

  it("hold each part's keys in that part's file, and beyond them only the added keys", () => {
    const added = Object.keys(addedKeys);
    for (const part of parts) {
      for (const table of [part.en, part.tr]) {
        const have = [...leaves(table).keys()];
        const extra = have.filter((key) => !part.keys.includes(key));
        expect(part.keys.filter((key) => !have.includes(key)), part.name).toEqual([]);
        expect(extra.filter((key) => !added.includes(key)), part.name).toEqual([]);
      }
    }
    const all = new Set([...parts.flatMap((part) => part.keys), ...added]);
    expect([...en.keys()].filter((key) => !all.has(key))).toEqual([]);
  });

  it("give the fixed texts word for word, the added keys and this system's wordings included", () => {
    for (const [key, [english, turkish]] of Object.entries({ ...fixedTexts, ...addedKeys, ...linuxTexts, ...mendedTexts })) {
      expect(en.get(key), key).toBe(english);
      expect(tr.get(key), key).toBe(turkish);
    }
    for (const [key, english] of Object.entries(fixedEnglish)) expect(en.get(key), key).toBe(english);
  });

  it("name no e-mail address and not the other platform", () => {
    for (const [key, text] of [...en, ...tr]) {
      expect(text, key).not.toMatch(/[^\s@]+@[^\s@]+\.[a-z]{2,}/i);
      expect(text, key).not.toMatch(/Windows|PowerShell/);
    }
  });
});

describe("lookup and translation", () => {
  const table: TextTree = { a: { b: "B {x} and {x}", group: { leaf: "L" } }, only: "english" };

  it("finds leaves only", () => {
    expect(lookupText(table, "a.b")).toBe("B {x} and {x}");
    expect(lookupText(table, "a.group")).toBeUndefined();
    expect(lookupText(table, "a.b.c")).toBeUndefined();
    expect(lookupText(table, "a.constructor")).toBeUndefined();
  });

  it.each([
    ["en", "time.minutes", { n: 5 }, "5 min ago"],
    ["tr", "time.minutes", { n: 5 }, "5 dk önce"],
    ["fr", "time.minutes", { n: 5 }, "5 min ago"],
    ["en", "mcp.overCap", { total: 50, room: 40 }, "50 MCP tools are on, but only 40 fit next to Vexlo's own tools. Turn some tools off — the first 40 are used."],
    ["en", "usageX.detail", { used: 3 }, "3 of {limit} credits"],
    ["en", "mcp.errors.no_such_code", { detail: "x" }, "mcp.errors.no_such_code"],
    ["tr", "update", undefined, "update"],
    ["en", "signin.server", { base: "<b>x</b>", other: 1 }, "Server: <b>x</b>"],
  ])("%s %s", (lang, key, values, expected) => {
    expect(translator(lang)(key, values)).toBe(expected);
  });
});
