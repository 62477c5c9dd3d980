import { describe, expect, it } from "vitest";

import {
  CELL_COST,
  INLINE_COST,
  LINE_COST,
  MAX_MARKDOWN_CHARS,
  MAX_MARKDOWN_COST,
  MAX_NESTING,
  MAX_PARAGRAPH_DELIMITERS,
  MAX_RUN_COST,
  PART_COST,
  planReply,
  replyParts,
} from "./markdownBudget";

const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
const lineStart = (text: string, line: number) => text.split("\n").slice(0, line).join("\n").length + (line > 0 ? 1 : 0);
/** A table of `columns` empty header cells and `rows` rows of one letter, which GFM pads to every column. */
const paddedTable = (columns: number, rows: number) => `${"|".repeat(columns + 1)}\n${"|-".repeat(columns)}|\n${"a\n".repeat(rows)}`;
const count = (text: string, pattern: RegExp) => text.match(pattern)?.length ?? 0;

describe("how much of a reply is drawn as Markdown", () => {
  const ordinary = [
    "# Title",
    "",
    "Some **bold**, *em*, `co*de`, [a link](https://example.com) and ~~gone~~ words; snake_case_names stay words.",
    "",
    "- a **b**",
    "  - nested `x`",
    "    1. deeper *y*",
    "",
    "> quoted *text*",
    "> > and **more**",
    "",
    "| a | b |",
    "|---|---|",
    "| **1** | `2` |",
    "",
    "```ts",
    `${" ".repeat(200)}const deep = 1;`,
    "> > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > > not a quote",
    "```",
    "",
    `${"**word** ".repeat(300)}`,
  ].join("\n");

  it.each<[string, string, number]>([
    ["an ordinary reply", ordinary, ordinary.length],
    ["nothing", "", 0],
    ["3,000 quote marks", ">".repeat(3_000), 0],
    ["quote marks after some text", `Intro.\n\n${"> ".repeat(40)}x`, "Intro.\n\n".length],
    ["4,500 stars around a letter", `${"*".repeat(4_500)}a${"*".repeat(4_500)}`, 0],
    ["emphasis opened 3,000 times", `${"*a ".repeat(3_000)}b${" c*".repeat(3_000)}`, 0],
    ["links nested 2,000 deep", `${"[".repeat(2_000)}a${"](u)".repeat(2_000)}`, 0],
    ["images nested 2,000 deep", `${"![".repeat(2_000)}a${"](u)".repeat(2_000)}`, 0],
    ["list items on one line", `${"- ".repeat(3_000)}a`, 0],
    ["a list 32 deep", nestedList(32), nestedList(32).length],
    ["a list 400 deep", nestedList(400), lineStart(nestedList(400), MAX_NESTING)],
    // The fence keeps the paragraph's scan off the deepest line: only the count of containers stops it.
    ["a fence opened on the 33rd level of a list", `${nestedList(32)}\n${"  ".repeat(32)}- \`\`\`\nx\n\`\`\``, nestedList(32).length + 1],
    ["quotes and emphasis together", `${"> ".repeat(20)}${"*a ".repeat(20)}`, 0],
    ["an indented fence is code, not a fence", `    \`\`\`\n${">".repeat(40)}\n    \`\`\``, "    ```\n".length],
    ["a fence in a list item holds code", `- a\n\n  \`\`\`\n  ${">".repeat(40)}\n  \`\`\`\n`, `- a\n\n  \`\`\`\n  ${">".repeat(40)}\n  \`\`\`\n`.length],
    ["a paragraph of too many emphasis runs", `${"a*b ".repeat(MAX_PARAGRAPH_DELIMITERS + 1)}`, 0],
  ])("%s", (_name, text, end) => {
    expect(planReply(text).end).toBe(end);
  });

  it("draws at most the first characters, cut at a line's start", () => {
    const paragraph = `${"x".repeat(98)}\n\n`;
    const text = paragraph.repeat(MAX_MARKDOWN_CHARS / 100 + 50);
    expect(planReply(text).end).toBe(MAX_MARKDOWN_CHARS);
    const long = `${"x".repeat(MAX_MARKDOWN_CHARS + 10)}`;
    expect(planReply(long).end).toBe(0);
  });

  it("cuts a block that runs on too long without a new top-level block", () => {
    const row = `| ${"cell | ".repeat(10)}\n`;
    const rowCost = row.length + LINE_COST + CELL_COST;
    const table = `| h |\n|---|\n${row.repeat(Math.ceil((MAX_RUN_COST * 2) / row.length))}`;
    const plan = planReply(table);
    expect(table.slice(plan.end).startsWith(row)).toBe(true);
    expect(plan.cost).toBeLessThanOrEqual(MAX_RUN_COST);
    expect(plan.cost).toBeGreaterThan(MAX_RUN_COST - rowCost);
  });
});

describe("the cost of what a reply turns into", () => {
  /** The cells the Markdown of a padded table draws: none when it ends before the delimiter row, else its columns for the header and each row before the cut. */
  const tableCells = (text: string, end: number, columns: number) =>
    end < lineStart(text, 2) ? 0 : columns * (1 + count(text.slice(lineStart(text, 2), end), /\n/g));

  it.each([
    ["a 5 KB table of 1,000 columns and 1,000 rows", 1_000, 1_000],
    ["a 1.3 KB table of 250 columns and 250 rows", 250, 250],
    ["a table of 20 columns and 5,000 rows", 20, 5_000],
  ])("draws %s as a table only while its cells, padded to its header, stay within a run's cost", (_name, columns, rows) => {
    const text = paddedTable(columns, rows);
    const { end } = planReply(text);
    expect(end).toBeLessThan(text.length);
    // A run's cost holds 1,000 cells.
    expect(tableCells(text, end, columns)).toBeLessThanOrEqual(1_000);
  });

  it.each([
    ["setext headings", "a\n=\n".repeat(5_000), /\n=\n/g],
    ["setext headings between blank lines", "a\n-\n\n".repeat(5_000), /\n-\n/g],
    ["list items", "- a\n".repeat(20_000), /^- /gm],
    ["quoted lines", "> a\n\n".repeat(10_000), /^> /gm],
    ["short paragraphs", "ab\n\n".repeat(20_000), /^ab/gm],
  ])("cuts %s into parts of a bounded number of blocks, and stops at the reply's cost", (_name, text, block) => {
    const plan = planReply(text);
    const parts = replyParts(text.slice(0, plan.end), plan);
    expect(parts.map((part) => part.text).join("")).toBe(text.slice(0, plan.end));
    expect(parts.length).toBeGreaterThan(10);
    // A part's cost holds about 94 lines, the reply's 6,250.
    for (const part of parts) expect(count(part.text, block)).toBeLessThanOrEqual(100);
    expect(plan.end).toBeLessThan(text.length);
    expect(plan.cost).toBeLessThanOrEqual(MAX_MARKDOWN_COST);
    expect(count(text.slice(0, plan.end), block)).toBeLessThanOrEqual(6_250);
  });

  /** `unit` repeated to paragraphs of `chars` characters, `count` times, each followed by `gap`. */
  const paragraphs = (unit: string, chars: number, count: number, gap: string) => `${unit.repeat(chars / unit.length)}${gap}`.repeat(count);

  // Per element, what the scan counts: an emphasis is two runs.
  it.each<[string, string, RegExp, number]>([
    ["100,000 code spans in paragraphs of 400 characters", paragraphs("`a` ", 400, 1_000, "\n\n"), /`a`/g, 1],
    ["100,000 code spans in one paragraph of 400-character lines", paragraphs("`a` ", 400, 1_000, "\n"), /`a`/g, 1],
    ["20,000 links in paragraphs of 400 characters", paragraphs("[l](u) ", 399, 350, "\n\n"), /\[l\]/g, 1],
    ["images in paragraphs", paragraphs("![i](u) ", 400, 500, "\n\n"), /!\[i\]/g, 1],
    ["emphasis in paragraphs", paragraphs("*e* _f_ ", 400, 1_000, "\n\n"), /\*e\*|_f_/g, 2],
    ["autolinks in one paragraph", paragraphs("<https://a.b> ", 406, 500, "\n"), /<https/g, 1],
  ])("counts each inline element of %s", (_name, text, element, counted) => {
    const plan = planReply(text);
    const markdown = text.slice(0, plan.end);
    const perElement = counted * INLINE_COST;
    expect(count(markdown, element)).toBeLessThanOrEqual(MAX_MARKDOWN_COST / perElement);
    for (const part of replyParts(markdown, plan)) expect(count(part.text, element)).toBeLessThanOrEqual(MAX_RUN_COST / perElement);
  });

  it.each([
    ["sixteen list markers", `${"- ".repeat(16)}a\n`.repeat(4_000)],
    ["sixteen quote marks", `${"> ".repeat(16)}a\n\n`.repeat(4_000)],
    ["quotes and list items", `${"> - ".repeat(8)}a\n\n`.repeat(4_000)],
  ])("counts each container a line opens as a block: %s", (_name, text) => {
    const plan = planReply(text);
    expect(plan.end).toBeGreaterThan(0);
    expect(count(text.slice(0, plan.end), /a\n/g)).toBeLessThanOrEqual(MAX_MARKDOWN_COST / (17 * LINE_COST));
  });

  it("stops a run of setext headings inside a quote, which cannot be cut into parts", () => {
    const text = "> a\n> =\n".repeat(5_000);
    const plan = planReply(text);
    expect(plan.boundaries).toEqual([]);
    expect(plan.end).toBeLessThan(text.length);
    // A run's cost holds about 350 lines.
    expect(count(text.slice(0, plan.end), /\n> =\n/g)).toBeLessThanOrEqual(180);
  });

  it("counts a code block's characters, but never cuts it for its run's cost", () => {
    const code = `${"const value = input.length * 2;\n".repeat(3_000)}`;
    const text = `Intro.\n\n\`\`\`cpp\n${code}\`\`\`\n`;
    const plan = planReply(text);
    expect(plan.end).toBe(text.length);
    expect(plan.cost).toBeGreaterThan(code.length);
    expect(replyParts(text, plan).map((part) => part.text)).toEqual([text]);
  });
});

describe("the parts a long reply is parsed in", () => {
  it("keeps a short reply whole", () => {
    const text = "a\n\nb\n\n- c\n- d\n";
    const plan = planReply(text);
    expect(plan.boundaries).toEqual([3, 6, 10]);
    expect(replyParts(text, plan)).toEqual([{ text, cost: plan.cost }]);
  });

  it.each([
    ["one dash", "A heading\n-\n"],
    ["dashes and spaces", "A heading\n--- \n"],
    ["equals signs", "A heading\n==\n"],
  ])("never cuts a setext heading from its underline (%s)", (_name, unit) => {
    const text = unit.repeat(Math.ceil((PART_COST * 3) / unit.length));
    const plan = planReply(text);
    expect(plan.boundaries.length).toBeGreaterThan(3);
    for (const boundary of plan.boundaries) expect(text.slice(boundary)).toMatch(/^A heading\n/);
    // An item with content still begins a list under a paragraph.
    expect(planReply("A paragraph\n- an item\n").boundaries).toEqual([12]);
  });

  it.each([
    ["paragraphs", "Some words in a paragraph.\n\n", /^Some/],
    ["a tight list", "- one item of a long list\n", /^- one/],
    ["quotes", "> quoted line\n\n", /^> quoted/],
    ["headings and fences", "## Part\n```\ncode\n\n\nmore\n```\n", /^(## Part|```\ncode)/],
  ])("cuts a long reply of %s where a new top-level block begins", (_name, unit, blockStart) => {
    const text = unit.repeat(Math.ceil((PART_COST * 5) / unit.length));
    const plan = planReply(text);
    expect(plan.end).toBe(text.length);
    const parts = replyParts(text, plan);
    expect(parts.map((part) => part.text).join("")).toBe(text);
    expect(parts.reduce((sum, part) => sum + part.cost, 0)).toBe(plan.cost);
    expect(parts.length).toBeGreaterThanOrEqual(4);
    for (const part of parts) {
      expect(part.text).toMatch(blockStart);
      expect(part.text.length).toBeLessThan(PART_COST + unit.length + 1);
      expect(part.cost).toBeLessThan(PART_COST + unit.length * (1 + LINE_COST));
    }
  });
});
