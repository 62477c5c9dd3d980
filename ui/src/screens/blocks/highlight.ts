// Syntax highlighting of diff lines: the file extension picks the language,
// each line is highlighted on its own, and text that is not highlighted is
// escaped. The highlighter registers only the languages diffs are shown in.

import hljs from "highlight.js/lib/core";
import { common } from "lowlight";

/** File extension (lower case) to highlighter language. */
export const EXTENSION_LANGUAGES: Readonly<Record<string, string>> = {
  ts: "typescript",
  tsx: "typescript",
  mts: "typescript",
  cts: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  json: "json",
  md: "markdown",
  css: "css",
  scss: "scss",
  html: "xml",
  xml: "xml",
  svg: "xml",
  vue: "xml",
  py: "python",
  rs: "rust",
  go: "go",
  java: "java",
  kt: "kotlin",
  cs: "csharp",
  cpp: "cpp",
  cc: "cpp",
  hpp: "cpp",
  c: "c",
  h: "c",
  rb: "ruby",
  php: "php",
  sh: "bash",
  bash: "bash",
  ps1: "powershell",
  psm1: "powershell",
  yml: "yaml",
  yaml: "yaml",
  toml: "ini",
  ini: "ini",
  sql: "sql",
  swift: "swift",
  lua: "lua",
};

/** Lines longer than this are escaped, never highlighted. */
export const MAX_HIGHLIGHT_CHARS = 2_000;

// The common set without arduino; PowerShell is not among them.
const { arduino: _arduino, ...diffLanguages } = common;
const highlighter = hljs.newInstance();
for (const [name, grammar] of Object.entries(diffLanguages)) highlighter.registerLanguage(name, grammar);

/** The text with &, <, > and " replaced by their entities, in that order. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/** The language of a path by its extension, when the diff highlighter knows it; else null. */
export function languageForPath(path: string): string | null {
  const dot = path.lastIndexOf(".");
  const extension = (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
  const language = Object.prototype.hasOwnProperty.call(EXTENSION_LANGUAGES, extension) ? EXTENSION_LANGUAGES[extension]! : null;
  return language !== null && highlighter.getLanguage(language) ? language : null;
}

/** The HTML of one line: highlighted in the language, or escaped. */
export function highlightLine(text: string, language: string | null): string {
  if (language === null || text.length > MAX_HIGHLIGHT_CHARS) return escapeHtml(text);
  try {
    return highlighter.highlight(text, { language, ignoreIllegals: true }).value;
  } catch {
    return escapeHtml(text);
  }
}
