import { describe, expect, it } from "vitest";

import { insertMention, mentionAt, rankFileMatches, slashQuery, suggestionsFor } from "./suggestions";

describe("rankFileMatches", () => {
  it.each([
    ["name start before path start before path contained", ["src/app/x.ts", "app/readme.md", "lib/deep/app.ts"], "app", ["lib/deep/app.ts", "app/readme.md", "src/app/x.ts"]],
    ["a name containing the query beats a path containing it", ["app/a.ts", "x/myapp.ts"], "pp", ["x/myapp.ts", "app/a.ts"]],
    ["the empty query: every path, shortest first, list order on ties", ["src/long/b.ts", "b.ts", "a.ts", "src/"], "", ["b.ts", "a.ts", "src/", "src/long/b.ts"]],
    ["a folder is named by its own name", ["src/components/", "src/components/x.ts"], "comp", ["src/components/", "src/components/x.ts"]],
    ["case does not matter", ["Docs/README.md"], "readme", ["Docs/README.md"]],
    ["paths without the query are skipped", ["a.ts", "b.ts"], "zz", []],
  ])("%s", (_name, paths, query, expected) => {
    expect(rankFileMatches(paths, query)).toEqual(expected);
  });

  it("returns at most eight paths", () => {
    const paths = Array.from({ length: 20 }, (_, i) => `f${String(i).padStart(2, "0")}.ts`);
    expect(rankFileMatches(paths, "f")).toEqual(paths.slice(0, 8));
  });

  it("stops collecting after 4,001 candidates, so a better path further down is not seen", () => {
    const weak = Array.from({ length: 4_001 }, (_, i) => `a/xdir/f${i}.ts`);
    expect(rankFileMatches([...weak, "x.ts"], "x")).not.toContain("x.ts");
    expect(rankFileMatches([...weak.slice(1), "x.ts"], "x")[0]).toBe("x.ts");
  });
});

describe("slash and mention queries", () => {
  it.each([
    ["/", ""],
    ["/c", "c"],
    ["  /he  ", "he"],
    ["/x", "x"],
    ["/compact please", null],
    ["/Users/me", null],
    ["/he\n", null],
    ["hello", null],
  ])("slash query of %j is %j", (text, expected) => {
    expect(slashQuery(text)).toBe(expected);
  });

  it.each([
    ["@", 1, { start: 0, query: "" }],
    ["see @src/a", 10, { start: 4, query: "src/a" }],
    ["see @src/a later", 10, { start: 4, query: "src/a" }],
    ["line\n@x", 7, { start: 5, query: "x" }],
    ["x@", 2, null],
    ["mail a@b.c", 10, null],
    ["@a@b", 4, null],
    ["@src done", 9, null],
  ])("mention in %j before %i", (text, caret, expected) => {
    expect(mentionAt(text, caret)).toEqual(expected);
  });

  const files = ["src/", "src/app.ts", "README.md"];
  const code = { mode: "code" as const, hasProject: true, files };

  it("lists commands by prefix, in their order, and nothing for an unknown one", () => {
    expect(suggestionsFor("/c", 2, code).rows.map((row) => row.value)).toEqual(["clear", "compact"]);
    expect(suggestionsFor("/x", 2, code).rows).toEqual([]);
    expect(suggestionsFor("/", 1, code).rows).toHaveLength(10);
  });

  it("lists files only in code mode with a project", () => {
    expect(suggestionsFor("@", 1, code)).toEqual({
      rows: [
        { kind: "file", value: "src/" },
        { kind: "file", value: "README.md" },
        { kind: "file", value: "src/app.ts" },
      ],
      slash: null,
      mention: "",
    });
    expect(suggestionsFor("@", 1, { ...code, mode: "chat" }).rows).toEqual([]);
    expect(suggestionsFor("@", 1, { ...code, hasProject: false }).rows).toEqual([]);
  });
});

describe("insertMention", () => {
  it.each([
    ["a folder keeps the list open on it: no space after", "see @sr", 7, "src/", "see @src/", 9],
    ["a file ends the mention with a space", "see @ap", 7, "src/app.ts", "see @src/app.ts ", 16],
    ["the text after the caret stays", "@ap and more", 3, "app.ts", "@app.ts  and more", 8],
  ])("%s", (_name, text, caret, path, expectedText, expectedCaret) => {
    expect(insertMention(text, caret, path)).toEqual({ text: expectedText, caret: expectedCaret });
  });
});
