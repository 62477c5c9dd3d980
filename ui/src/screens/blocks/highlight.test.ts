import { describe, expect, it } from "vitest";

import { escapeHtml, highlightLine, languageForPath } from "./highlight";

describe("languageForPath", () => {
  it.each([
    ["src/a.ts", "typescript"],
    ["App.TSX", "typescript"],
    ["lib/x.mjs", "javascript"],
    ["index.html", "xml"],
    ["Cargo.toml", "ini"],
    ["build.sh", "bash"],
    ["run.ps1", null],
    ["tools.psm1", null],
    ["Makefile", null],
    ["notes.txt", null],
    ["dir.v2/README", null],
  ])("%s → %s", (path, language) => {
    expect(languageForPath(path)).toBe(language);
  });
});

describe("highlightLine", () => {
  it("escapes every &, <, > and \" and keeps single quotes", () => {
    expect(escapeHtml(`a & <b> "c" 'd'`)).toBe("a &amp; &lt;b&gt; &quot;c&quot; 'd'");
    expect(highlightLine("<script>alert(1)</script>", null)).toBe("&lt;script&gt;alert(1)&lt;/script&gt;");
  });

  it("highlights a known language line by line", () => {
    const html = highlightLine('const a = "<x>";', "typescript");
    expect(html).toContain('<span class="hljs-keyword">const</span>');
    expect(html).toContain("&lt;x&gt;");
    expect(html).not.toContain("<x>");
  });

  it("escapes a line over 2,000 characters without highlighting it", () => {
    const line = `const s = "<script>${"x".repeat(3_000)}";`;
    expect(highlightLine(line, "typescript")).toBe(escapeHtml(line));
  });
});
