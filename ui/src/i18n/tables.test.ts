import { describe, expect, it } from "vitest";

import { appStore } from "../engine/store";
import { TEXT_TABLES, lookupText, t, translator, type TextTree } from ".";
import { accountTexts as enAccount } from "./en/account";
import { coreTexts as enCore } from "./en/core";
import { desktopTexts as enDesktop } from "./en/desktop";
import { accountTexts as trAccount } from "./tr/account";
import { coreTexts as trCore } from "./tr/core";
import { desktopTexts as trDesktop } from "./tr/desktop";
import { tableLeaves } from "./testing/tableLeaves";
import { accountKeys, addedKeys, coreKeys, desktopKeys, fixedEnglish, fixedTexts, linuxTexts, mendedTexts } from "./testing/tables.expected";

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
  const en = tableLeaves(TEXT_TABLES.en);
  const tr = tableLeaves(TEXT_TABLES.tr);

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
        const have = [...tableLeaves(table).keys()];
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

  it("writes texts looked up without a language in the one of the settings in force", () => {
    const settings = appStore.getState().settings;
    try {
      appStore.setState({ settings: { ...settings, lang: "tr" } });
      expect(t("time.minutes", { n: 5 })).toBe("5 dk önce");
      appStore.setState({ settings: { ...settings, lang: "en" } });
      expect(t("time.minutes", { n: 5 })).toBe("5 min ago");
    } finally {
      appStore.setState({ settings });
    }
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
