import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import { MarkdownView as LazyMarkdownView } from "./LazyMarkdownView";
import { MarkdownView } from "./MarkdownView";
import { externalUrl, MAX_TREE_DEPTH, remarkDepthGuard, settledParts, stripTags } from "./markdownSafety";

const render = (text: string) => renderToStaticMarkup(<MarkdownView text={text} labels={{ copy: "Copy", copied: "Copied" }} />);

describe("MarkdownView", () => {
  it("renders no HTML of the reply, keeps the text between tags and turns images into links", () => {
    const html = render(
      [
        "[x](javascript:alert(1)) [m](mailto:a@b.c) [site](https://example.com/a) ![pic](https://example.com/p.png) ![](data:image/png;base64,AAAA)",
        "",
        "<b>bold</b> and <img src=x onerror=alert(1)>",
        "",
        "<div>\nhello\n</div>",
        "",
        "<script>\nalert('s')\n</script>",
        "",
        "<!-- a > b -->",
      ].join("\n"),
    );
    const inner = html.slice('<div class="md">'.length, -"</div>".length);
    expect(inner).not.toMatch(/<(img|b|script|div|i)\b/);
    expect(html).toContain("bold");
    expect(html).toContain("hello");
    expect(html).toContain('<a href="" title="">x</a>');
    expect(html).toContain('<a href="mailto:a@b.c" title="mailto:a@b.c">m</a>');
    expect(html).toContain('<a href="https://example.com/a" title="https://example.com/a">site</a>');
    expect(html).toContain('<a href="https://example.com/p.png" title="https://example.com/p.png">pic</a>');
    expect(html).not.toContain("data:image");
    expect(html).not.toContain("&gt; b");
  });

  it("draws GitHub tables in a scrolling frame and task boxes that cannot be ticked", () => {
    const html = render("| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~ www.example.com");
    expect(html).toContain('<div class="table-wrap"><table>');
    expect(html.match(/<input type="checkbox"[^>]*>/g)).toEqual([
      '<input type="checkbox" disabled="" readOnly="" checked=""/>',
      '<input type="checkbox" disabled="" readOnly=""/>',
    ]);
    expect(html).toContain("<del>gone</del>");
    expect(html).toContain('href="http://www.example.com"');
  });

  it.each([
    ["```\nlet x = 1;\n```", "kod", false],
    ["```ts\nconst x: number = 1;\n```", "ts", true],
    ["```nosuchlang\nconst x = 1;\n```", "nosuchlang", false],
    ["```no-highlight\nconst x = 1;\n```", "no-highlight", false],
  ])("heads a code block %j with %s, highlighted: %s", (text, language, highlighted) => {
    const html = render(text);
    expect(html).toContain(`<span data-code-language="" class="font-mono">${language}</span>`);
    expect(html.includes("hljs-")).toBe(highlighted);
  });
});

describe("link addresses", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["http://example.com", "http://example.com/"],
    ["HTTPS://EXAMPLE.COM/x", "https://example.com/x"],
    ["mailto:a@b.c", null],
    ["javascript:alert(1)", null],
    ["/relative/path", null],
    ["#fn-1", null],
    ["", null],
    [undefined, null],
  ])("%j opens %j", (href, url) => {
    expect(externalUrl(href)).toBe(url);
  });

  it("strips tags, comments and declarations and keeps the text", () => {
    expect(stripTags("<div class='a'>\nhello <i>x</i>\n</div><!-- note --><!DOCTYPE html>")).toBe("\nhello x\n");
  });
});

describe("settledParts", () => {
  it.each([
    ["one paragraph", "Hello wor", ["Hello wor"]],
    ["paragraphs", "A\n\nB\n\n\nC", ["A\n\n", "B\n\n", "\nC"]],
    ["a fence holding blank lines", "Intro\n\n```ts\na\n\nb\n```\n\nEnd", ["Intro\n\n", "```ts\na\n\nb\n```\n\n", "End"]],
    ["an open fence", "```\na\n\nb", ["```\na\n\nb"]],
    ["a longer tilde fence", "~~~~\n~~~\n\nx\n~~~~\n\ny", ["~~~~\n~~~\n\nx\n~~~~\n\n", "y"]],
    ["a trailing blank line", "A\n\n", ["A\n\n"]],
    ["nothing", "", [""]],
  ])("%s", (_name, text, parts) => {
    expect(settledParts(text)).toEqual(parts);
    expect(settledParts(text).join("")).toBe(text);
  });

  it("draws a live reply's parts like the whole reply where no Markdown reaches across a blank line", () => {
    const text = "# Title\n\nSome **bold** text.\n\n- a\n- b\n\n```ts\nconst x = 1;\n\nconst y = 2;\n```\n\n| a |\n|---|\n| 1 |";
    const live = renderToStaticMarkup(<MarkdownView text={text} labels={{ copy: "Copy", copied: "Copied" }} live />);
    expect(live.replace(/\n/g, "")).toBe(render(text).replace(/\n/g, ""));
  });
});

describe("replies built to break the page", () => {
  const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
  const cases: [string, string][] = [
    ["3,000 quote marks", ">".repeat(3_000)],
    ["4,500 stars around a letter", `${"*".repeat(4_500)}a${"*".repeat(4_500)}`],
    ["a list 400 deep", nestedList(400)],
    ["a list 800 deep", nestedList(800)],
    ["emphasis opened 3,000 times", `${"*a ".repeat(3_000)}b${" c*".repeat(3_000)}`],
    ["images nested 2,000 deep", `${"![".repeat(2_000)}a${"](u)".repeat(2_000)}`],
  ];

  it.each(cases)("draw %s, the rest of it as plain text, live and finished", (_name, text) => {
    for (const live of [false, true]) {
      const html = renderToStaticMarkup(<MarkdownView text={text} labels={{ copy: "Copy", copied: "Copied" }} live={live} />);
      expect(html).toContain('data-plain-reply=""');
      expect(html).toContain('class="md-plain"');
    }
  });

  it("draws a list 32 deep as Markdown and one deeper only to its 32nd level", () => {
    expect(render(nestedList(32)).match(/<ul>/g)).toHaveLength(32);
    const deeper = render(nestedList(40));
    expect(deeper.match(/<ul>/g)).toHaveLength(32);
    expect(deeper).toContain("- item 32");
  });
});

describe("the tree's depth", () => {
  it("turns the first block that is too deep, and all after it, into plain text", () => {
    const source = "first\n\n" + "deep".repeat(10) + "\n\nlast";
    type Node = Parameters<ReturnType<typeof remarkDepthGuard>>[0];
    let deep: Node = { type: "text" };
    for (let i = 0; i < MAX_TREE_DEPTH + 5; i += 1) deep = { type: "emphasis", children: [deep] };
    const tree: Node & { children: Node[] } = {
      type: "root",
      children: [
        { type: "paragraph", children: [{ type: "text", value: "first" }], position: { start: { offset: 0 } } },
        { type: "paragraph", children: [deep], position: { start: { offset: 7 } } },
        { type: "paragraph", children: [], position: { start: { offset: source.length - 4 } } },
      ],
    };
    remarkDepthGuard()(tree, { value: source });
    expect(tree.children).toHaveLength(2);
    expect(tree.children[1]).toMatchObject({
      data: { hName: "div", hProperties: { className: ["md-plain"] }, hChildren: [{ type: "text", value: source.slice(7) }] },
    });
  });
});

describe("a long finished reply", () => {
  const paragraph = (i: number) => `Paragraph ${i} with **bold** words and \`code\`.\n\n`;
  const text = Array.from({ length: 400 }, (_, i) => paragraph(i)).join("");

  it("draws its first parts as Markdown in the first frame and the others as plain text until their turn", () => {
    const html = render(text);
    expect(html).toContain("<p>Paragraph 0 with <strong>bold</strong>");
    expect(html).toContain('<div class="md-plain"');
    expect(html).toContain("Paragraph 399 with **bold**");
    expect(html).not.toContain("data-plain-reply");
  });

  it("draws a live one as Markdown throughout", () => {
    const html = renderToStaticMarkup(<MarkdownView text={text} labels={{ copy: "Copy", copied: "Copied" }} live />);
    expect(html).not.toContain("md-plain");
    expect(html).toContain("<p>Paragraph 399 with <strong>bold</strong>");
  });
});

describe("a long reply's first frame", () => {
  const labels = { copy: "Copy", copied: "Copied" };
  const long = Array.from({ length: 2_000 }, (_, i) => `Paragraph ${i} with **bold** words and \`code\`.\n\n`).join("");
  const short = long.slice(0, 4_000);

  it.each([
    ["a long reply drawn beside others", true, long, true],
    ["a long reply drawn alone", false, long, false],
    ["a short reply drawn beside others", false, short, true],
  ])("%s stands in with its height alone: %s", (_name, held, text, defer) => {
    const html = renderToStaticMarkup(<MarkdownView text={text} labels={labels} defer={defer} />);
    expect(html.includes("data-held-text")).toBe(held);
    expect(html.includes("Paragraph 0 with")).toBe(!held);
    if (held) expect(html).toMatch(/^<div class="md"><div data-held-text="" style="height:\d+px"><\/div><\/div>$/);
  });

  it("stands in, until the Markdown view has loaded, as plain pieces laid out only near the screen", () => {
    const html = renderToStaticMarkup(<LazyMarkdownView text={long} labels={labels} />);
    const pieces = html.match(/<div class="md-plain" style="content-visibility:auto;contain-intrinsic-size:auto \d+px">/g) ?? [];
    expect(pieces.length).toBeGreaterThan(long.length / 25_000);
    expect(html.replace(/<[^>]+>/g, "")).toBe(long);
  });
});
