import { describe, expect, it } from "vitest";

import { parseNoteInlines, parseReleaseNotes } from "./releaseNotes";

describe("release notes", () => {
  it("gives a paragraph, a list with bold and code pieces, and another paragraph", () => {
    const notes = "A faster start.\n- Sign-in is **quicker**\n* Fixed `vexlo://` links\n\nThanks to everyone.";
    expect(parseReleaseNotes(notes)).toEqual([
      { kind: "paragraph", inlines: [{ text: "A faster start." }] },
      {
        kind: "list",
        ordered: false,
        items: [
          [{ text: "Sign-in is " }, { text: "quicker", strong: true }],
          [{ text: "Fixed " }, { text: "vexlo://", code: true }, { text: " links" }],
        ],
      },
      { kind: "paragraph", inlines: [{ text: "Thanks to everyone." }] },
    ]);
  });

  it.each([
    ["no text", null, []],
    ["an empty text", "", []],
    ["only blank lines", "\n \r\n\t\n", []],
    ["a heading needs white space after its marks", "#Title\n####### seven", ["paragraph"]],
    ["lines of a paragraph join with single spaces", "one\r\ntwo\rthree", ["paragraph"]],
    ["1. and 2) form one numbered list", "1. one\n2) two", ["list ordered 2"]],
    ["a numbered line then a bullet form two lists", "1. one\n- two\n", ["list ordered 1", "list 1"]],
    ["a paragraph line ends a list", "- a\ntext\n- b", ["list 1", "paragraph", "list 1"]],
    ["a blank line keeps a list", "- a\n\n- b", ["list 2"]],
    ["a heading closes a paragraph", "text\n## Fixes\nmore", ["paragraph", "heading", "paragraph"]],
    ["four digits are not a number", "1234. year", ["paragraph"]],
  ])("%s", (_name, text, shape) => {
    const blocks = parseReleaseNotes(text);
    expect(
      blocks.map((b) => (b.kind === "list" ? `list${b.ordered ? " ordered" : ""} ${b.items.length}` : b.kind)),
    ).toEqual(shape);
  });

  it("keeps at most 80 blocks and reads only the first 8,000 characters", () => {
    const headings = Array.from({ length: 100 }, (_, i) => `# Part ${i}`).join("\n");
    expect(parseReleaseNotes(headings)).toHaveLength(80);
    const long = `${"x".repeat(7_998)}yz-cut`;
    expect(parseReleaseNotes(long)).toEqual([{ kind: "paragraph", inlines: [{ text: `${"x".repeat(7_998)}yz` }] }]);
  });

  it("removes control and direction-changing characters, keeping tabs inside lines", () => {
    const text = "a\u0000b\u0007\u001b[31mc\u007f\u202ed\u2066e\u2069\tf";
    expect(parseReleaseNotes(text)).toEqual([{ kind: "paragraph", inlines: [{ text: "ab[31mcde\tf" }] }]);
  });

  it.each([
    ["plain", [{ text: "plain" }]],
    ["**bold** and `code`", [{ text: "bold", strong: true }, { text: " and " }, { text: "code", code: true }]],
    ["a ** b and ` c", [{ text: "a ** b and ` c" }]],
    ["****", [{ text: "****" }]],
    ["**`x`**", [{ text: "`x`", strong: true }]],
    ["`**x**`", [{ text: "**x**", code: true }]],
    ["<b>x</b>", [{ text: "<b>x</b>" }]],
  ])("inlines of %j", (text, parts) => {
    expect(parseNoteInlines(text)).toEqual(parts);
  });
});
