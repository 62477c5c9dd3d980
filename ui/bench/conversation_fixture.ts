// The benchmark's session: 300 code turns of long Markdown, a 200-line code
// block every tenth turn, 2,000-line file diffs, and one 20,000-line
// rewrite; and the pieces of a long streamed reply. Made from a fixed seed,
// so every run draws the same thing.

import type { SessionDocument } from "../src/engine/persistence/sessionDocument";
import type { FileChange, ToolBlock, Turn } from "../src/engine/turn";

export const TURNS = 300;
export const CODE_BLOCK_LINES = 200;
export const DIFF_FILE_LINES = 2_000;
export const REWRITE_LINES = 20_000;
export const REWRITE_PATH = "src/generated/tables.ts";

export function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1_664_525 + 1_013_904_223) >>> 0;
    return state / 4_294_967_296;
  };
}

const words =
  "the agent reads project files and proposes small changes with tests while keeping the public interface stable so callers need no edits".split(
    " ",
  );

export function sentence(next: () => number, length = 14): string {
  const picked = Array.from({ length }, () => words[Math.floor(next() * words.length)]!);
  picked[0] = picked[0]!.charAt(0).toUpperCase() + picked[0]!.slice(1);
  return `${picked.join(" ")}.`;
}

export function codeLines(next: () => number, count: number, name: string): string[] {
  return Array.from({ length: count }, (_, i) =>
    i % 10 === 0
      ? `export function ${name}${i}(input: string): number {`
      : i % 10 === 9
        ? "}"
        : `  const value${i} = input.length * ${Math.floor(next() * 1000)}; // step ${i}`,
  );
}

/** About 3,000 characters of Markdown: headings, paragraphs, a list, a table, inline code. */
function longMarkdown(next: () => number, turn: number): string {
  const parts = [`## Step ${turn + 1}`, ""];
  for (let p = 0; p < 6; p += 1) parts.push(`${sentence(next)} ${sentence(next)} Use \`value${p}\` and **keep** it.`, "");
  parts.push(...Array.from({ length: 5 }, () => `- ${sentence(next, 8)}`), "");
  parts.push("| file | lines | state |", "|---|---|---|");
  for (let r = 0; r < 4; r += 1) parts.push(`| src/part${r}.ts | ${Math.floor(next() * 500)} | ${r % 2 ? "changed" : "new"} |`);
  parts.push("", sentence(next, 20));
  if (turn % 10 === 0) parts.push("", "```ts", ...codeLines(next, CODE_BLOCK_LINES, `block${turn}_`), "```");
  return parts.join("\n");
}

function editedFile(next: () => number, name: string): { before: string; after: string } {
  const lines = codeLines(next, DIFF_FILE_LINES, name);
  const before = `${lines.join("\n")}\n`;
  const changed = lines.map((line, i) => (i % 40 === 7 ? `${line} // revised` : line));
  return { before, after: `${changed.join("\n")}\n` };
}

function editTool(id: string, path: string, before: string, after: string, at: number): ToolBlock {
  return {
    type: "tool",
    id,
    name: "edit_file",
    argsRaw: JSON.stringify({ path, old_string: "…", new_string: "…" }),
    args: { path, old_string: "…", new_string: "…" },
    status: "done",
    approval: "auto",
    startedAt: at,
    endedAt: at + 40,
    result: `Edited ${path}.`,
    isError: false,
    preview: { path, old: before, new: after },
  };
}

export function benchSession(now = Date.now()): SessionDocument {
  const next = random(20_250_101);
  const turns: Turn[] = [];
  for (let index = 0; index < TURNS; index += 1) {
    const at = now - (TURNS - index) * 60_000;
    const blocks: Turn["blocks"] = [
      { type: "reasoning", id: `r${index}`, text: sentence(next, 30), startedAt: at, ms: 1_800 },
      { type: "text", id: `x${index}`, text: longMarkdown(next, index) },
    ];
    const changes: FileChange[] = [];
    if (index % 10 === 5) {
      const path = `src/module${index}.ts`;
      const { before, after } = editedFile(next, `m${index}_`);
      blocks.push(editTool(`e${index}`, path, before, after, at + 2_000));
      changes.push({ path, before: { kind: "text", content: before }, after });
    }
    if (index === Math.floor(TURNS / 2)) {
      const before = `${codeLines(next, REWRITE_LINES, "old_").join("\n")}\n`;
      const after = `${codeLines(next, REWRITE_LINES, "new_").join("\n")}\n`;
      blocks.push({ ...editTool("rewrite", REWRITE_PATH, before, after, at + 3_000), name: "write_file" });
      changes.push({ path: REWRITE_PATH, before: { kind: "text", content: before }, after });
    }
    turns.push({ id: `t${index}`, prompt: sentence(next, 10), startedAt: at, endedAt: at + 20_000, status: "done", blocks, credits: 3, changes, kind: "normal" });
  }
  return { id: "bench", mode: "code", title: "Benchmark", createdAt: now, updatedAt: now, turns, api: [], todos: [], pendingNotes: [] };
}

/** The pieces of a long streamed reply: words, line breaks, list items and a code block. */
export function streamPieces(count: number): string[] {
  const next = random(7);
  const pieces: string[] = [];
  for (let i = 0; i < count; i += 1) {
    if (i % 200 === 100) pieces.push("\n\n```ts\n", ...codeLines(next, 6, `s${i}_`).map((line) => `${line}\n`), "```\n\n");
    else if (i % 25 === 0) pieces.push("\n\n- ");
    else pieces.push(`${words[Math.floor(next() * words.length)]} `);
  }
  return pieces.slice(0, count);
}
