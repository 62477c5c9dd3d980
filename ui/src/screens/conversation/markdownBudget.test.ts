import { describe, expect, it } from "vitest";

import { MAX_MARKDOWN_CHARS, MAX_NESTING, MAX_PARAGRAPH_DELIMITERS, MAX_RUN_CHARS, PART_CHARS, planReply, replyParts } from "./markdownBudget";

const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
const lineStart = (text: string, line: number) => text.split("\n").slice(0, line).join("\n").length + (line > 0 ? 1 : 0);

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
    const table = `| h |\n|---|\n${row.repeat(Math.ceil((MAX_RUN_CHARS * 2) / row.length))}`;
    const end = planReply(table).end;
    expect(end).toBeGreaterThan(MAX_RUN_CHARS - row.length * 2);
    expect(end).toBeLessThanOrEqual(MAX_RUN_CHARS);
  });
});

describe("the parts a long reply is parsed in", () => {
  it("keeps a short reply whole", () => {
    const text = "a\n\nb\n\n- c\n- d\n";
    const plan = planReply(text);
    expect(plan.boundaries).toEqual([3, 6, 10]);
    expect(replyParts(text, plan.boundaries)).toEqual([text]);
  });

  it.each([
    ["paragraphs", "Some words in a paragraph.\n\n", /^Some/],
    ["a tight list", "- one item of a long list\n", /^- one/],
    ["quotes", "> quoted line\n\n", /^> quoted/],
    ["headings and fences", "## Part\n```\ncode\n\n\nmore\n```\n", /^(## Part|```\ncode)/],
  ])("cuts a long reply of %s where a new top-level block begins", (_name, unit, blockStart) => {
    const text = unit.repeat(Math.ceil((PART_CHARS * 5) / unit.length));
    const plan = planReply(text);
    expect(plan.end).toBe(text.length);
    const parts = replyParts(text, plan.boundaries);
    expect(parts.join("")).toBe(text);
    expect(parts.length).toBeGreaterThanOrEqual(4);
    for (const part of parts) {
      expect(part).toMatch(blockStart);
      expect(part.length).toBeLessThan(PART_CHARS + unit.length + 1);
    }
  });
});
