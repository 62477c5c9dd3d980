// Syntax highlighting of diff lines and of a reply's code blocks: for a diff
// the file extension picks the language, for a code block its fence; each
// diff line (each chunk of a code block) is highlighted on its own, and text
// that is not highlighted is escaped. One highlighter with the common
// language set serves both.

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

/**
 * Text longer than this is escaped, never highlighted: some grammars take
 * time that grows with the square of what they are given.
 */
export const MAX_HIGHLIGHT_CHARS = 2_000;

// PowerShell is not among the common set, so a diff of a script is plain.
const highlighter = hljs.newInstance();
for (const [name, grammar] of Object.entries(common)) highlighter.registerLanguage(name, grammar);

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

/** The language a code fence names, by name or alias, when the highlighter knows it; else null. */
export function languageForName(name: string): string | null {
  return highlighter.getLanguage(name) ? name : null;
}

/** The HTML of one line (or a few): highlighted in the language, or escaped. */
export function highlightLine(text: string, language: string | null): string {
  if (language === null || text.length > MAX_HIGHLIGHT_CHARS) return escapeHtml(text);
  try {
    return highlighter.highlight(text, { language, ignoreIllegals: true }).value;
  } catch {
    return escapeHtml(text);
  }
}
