import { structuredPatch } from "diff";
import { describe, expect, it } from "vitest";

import { computeLineDiff, countLineChanges, MAX_DIFF_ROWS, type DiffRow } from "./lineDiff";

const lines = (count: number, prefix: string) => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}\n`).join("");
const show = (rows: DiffRow[]) =>
  rows.map((row) => (row.kind === "hunk" ? row.text : `${row.kind} ${row.oldNo ?? "-"} ${row.newNo ?? "-"} ${row.text}`));

describe("computeLineDiff", () => {
  it.each([
    ["a new two-line file", null, "a\nb\n", ["add - 1 a", "add - 2 b"], 2, 0],
    ["a new empty file", null, "", ["add - 1 "], 1, 0],
    ["a new file keeps carriage returns", null, "a\r\nb", ["add - 1 a\r", "add - 2 b"], 2, 0],
    ["identical texts", "a\nb\n", "a\nb\n", [], 0, 0],
    ["texts differing only in line ends", "a\r\nb\r\n", "a\nb\n", [], 0, 0],
    ["an empty old text", "", "x\n", ["@@ -1,0 +1,1 @@", "add - 1 x"], 1, 0],
    ["a missing final line feed", "a\nb", "a\nb\n", ["@@ -1,2 +1,2 @@", "ctx 1 1 a", "del 2 - b", "add - 2 b"], 1, 1],
    [
      "a change near the top, three lines of context after it",
      lines(10, "l"),
      lines(10, "l").replace("l2\n", "two\n"),
      ["@@ -1,5 +1,5 @@", "ctx 1 1 l1", "del 2 - l2", "add - 2 two", "ctx 3 3 l3", "ctx 4 4 l4", "ctx 5 5 l5"],
      1,
      1,
    ],
  ])("%s", (_name, oldText, newText, rows, added, removed) => {
    const diff = computeLineDiff(oldText, newText);
    expect(show(diff.rows)).toEqual(rows);
    expect([diff.added, diff.removed, diff.truncated]).toEqual([added, removed, false]);
    expect(countLineChanges(oldText, newText)).toEqual({ added, removed, approximate: false });
  });

  it("joins changes apart by at most twice the context into one hunk", () => {
    const base = lines(30, "l");
    const near = base.replace("l5\n", "x\n").replace("l12\n", "y\n");
    const far = base.replace("l5\n", "x\n").replace("l13\n", "y\n");
    expect(show(computeLineDiff(base, near).rows).filter((row) => row.startsWith("@@"))).toEqual(["@@ -2,14 +2,14 @@"]);
    expect(show(computeLineDiff(base, far).rows).filter((row) => row.startsWith("@@"))).toEqual([
      "@@ -2,7 +2,7 @@",
      "@@ -10,7 +10,7 @@",
    ]);
    expect(show(computeLineDiff(base, far, 0).rows)).toEqual(["@@ -5,1 +5,1 @@", "del 5 - l5", "add - 5 x", "@@ -13,1 +13,1 @@", "del 13 - l13", "add - 13 y"]);
  });

  it("shows the first 2,000 rows of a 5,000-line edit and counts every change", () => {
    const diff = computeLineDiff(lines(5_000, "old"), lines(5_000, "new"));
    expect(diff.rows).toHaveLength(MAX_DIFF_ROWS);
    expect(diff.truncated).toBe(true);
    expect([diff.added, diff.removed]).toEqual([5_000, 5_000]);
  });

  it("shows unrelated long texts as removed, then added, keeping shared ends", () => {
    const oldText = `head\n${lines(800, "a")}tail\n`;
    const newText = `head\n${lines(800, "b")}tail\n`;
    const diff = computeLineDiff(oldText, newText);
    expect([diff.added, diff.removed, diff.approximate]).toEqual([800, 800, false]);
    expect(show(diff.rows.slice(0, 3))).toEqual(["@@ -1,802 +1,802 @@", "ctx 1 1 head", "del 2 - a1"]);
    expect(show(diff.rows.slice(801, 803))).toEqual(["del 801 - a800", "add - 2 b1"]);
    expect(show(diff.rows.slice(-1))).toEqual(["ctx 802 802 tail"]);
  });

  it("counts exactly an edit that changes every other line of 3,000 into a copy of the line above it", () => {
    // Each new line is one the old text has too, so the search has them all to match.
    const oldText = lines(3_000, "line");
    const newText = oldText
      .split("\n")
      .map((line, index, all) => (index % 2 === 1 ? all[index - 1] : line))
      .join("\n");
    expect(countLineChanges(oldText, newText)).toEqual({ added: 1_500, removed: 1_500, approximate: false });
    const rows = computeLineDiff(oldText, newText, 0).rows;
    expect(show(rows.slice(0, 3))).toEqual(["@@ -2,1 +2,1 @@", "del 2 - line2", "add - 2 line1"]);
  });

  // Every line of these pairs occurs in both texts: none is set aside before the search, so the counts are its own.
  const swapped = (count: number) => lines(count, "s").replace(/(s\d+\n)(s\d+\n)/g, "$2$1");
  it.each([
    ["the seven and six letters of the search's own paper", "a\nb\nc\na\nb\nb\na\n", "c\nb\na\nb\na\nc\n", 2, 3],
    ["a block of ten moved from the end to the start", lines(30, "m"), lines(30, "m").split("\n").slice(20, 30).join("\n") + "\n" + lines(20, "m"), 10, 10],
    ["each pair of lines swapped, in 600", lines(600, "s"), swapped(600), 300, 300],
    ["a text in reverse order", lines(60, "r"), lines(60, "r").split("\n").slice(0, -1).reverse().join("\n") + "\n", 59, 59],
    ["the first of 100 alternating lines moved to their end", "x\ny\n".repeat(50), "y\nx\n".repeat(50), 1, 1],
  ])("counts the fewest changes for %s and rebuilds both texts", (_name, oldText, newText, added, removed) => {
    const diff = computeLineDiff(oldText, newText, Number.MAX_SAFE_INTEGER);
    expect([diff.added, diff.removed, diff.approximate, diff.truncated]).toEqual([added, removed, false, false]);
    const kept = (kinds: string[]) => diff.rows.filter((row) => kinds.includes(row.kind)).map((row) => `${row.text}\n`).join("");
    expect(kept(["add", "ctx"])).toEqual(newText);
    expect(kept(["del", "ctx"])).toEqual(oldText);
  });

  it("says it is approximate past its work budget: the middle removed, then added", () => {
    const oldText = "keep\nx\ny\nx\ny\nx\nend\n";
    const newText = "keep\ny\nx\ny\nx\ny\nend\n";
    const exact = computeLineDiff(oldText, newText, 0);
    expect([exact.added, exact.removed, exact.approximate]).toEqual([1, 1, false]);
    const cut = computeLineDiff(oldText, newText, 0, 3);
    expect([cut.added, cut.removed, cut.approximate]).toEqual([5, 5, true]);
    expect(show(cut.rows)).toEqual([
      "@@ -2,5 +2,5 @@",
      "del 2 - x",
      "del 3 - y",
      "del 4 - x",
      "del 5 - y",
      "del 6 - x",
      "add - 2 y",
      "add - 3 x",
      "add - 4 y",
      "add - 5 x",
      "add - 6 y",
    ]);
    // Two long texts of two lines in random order need far more work than the budget allows.
    let seed = 11;
    const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const shuffled = () => Array.from({ length: 20_000 }, () => (random() < 0.5 ? "x" : "y")).join("\n");
    expect(countLineChanges(shuffled(), shuffled()).approximate).toBe(true);
  });

  it("counts as few changes as the library's full comparison and rebuilds both texts", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const text = (most: number, alphabet: string) =>
      Array.from({ length: Math.floor(random() * most) }, () => alphabet[Math.floor(random() * alphabet.length)]!).join("\n");
    const linesOf = (text: string) => {
      const pieces = text.split("\n");
      if (pieces.at(-1) === "") pieces.pop();
      return pieces;
    };
    for (let round = 0; round < 400; round += 1) {
      const [most, alphabet] = round < 300 ? [12, "abc"] : [300, "abcdefg"];
      const oldText = text(most, alphabet);
      const newText = random() < 0.5 ? text(most, alphabet) : `${text(most, alphabet)}\n`;
      const expected = { added: 0, removed: 0, approximate: false };
      for (const hunk of structuredPatch("", "", oldText, newText, "", "", { context: 0 }).hunks) {
        for (const line of hunk.lines) {
          if (line.startsWith("+")) expected.added += 1;
          else if (line.startsWith("-")) expected.removed += 1;
        }
      }
      const diff = computeLineDiff(oldText, newText, Number.MAX_SAFE_INTEGER);
      expect(countLineChanges(oldText, newText)).toEqual(expected);
      if (diff.rows.length === 0 || diff.truncated) continue;
      const kept = (kinds: string[]) => diff.rows.filter((row) => kinds.includes(row.kind)).map((row) => row.text);
      expect(kept(["add", "ctx"])).toEqual(linesOf(newText));
      expect(kept(["del", "ctx"])).toEqual(linesOf(oldText));
    }
  });

  it("answers the same result for the same pair of texts", () => {
    const oldText = lines(50, "k");
    const newText = oldText.replace("k7\n", "seven\n");
    expect(computeLineDiff(oldText, newText)).toBe(computeLineDiff(oldText, newText));
  });
});
