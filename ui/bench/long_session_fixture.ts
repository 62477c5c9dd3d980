// The long-session benchmark's chat: 300 turns of a question and a reply of
// paragraphs, a list and inline code, with a 40-line code block every tenth
// turn. Made from a fixed seed, so every run stores the same thing.

import type { SessionDocument } from "../src/engine/persistence/sessionDocument";
import type { Turn } from "../src/engine/turn";
import { codeLines, random, sentence } from "./conversation_fixture";

export const LONG_TURNS = 300;
export const LONG_SESSION_ID = "long-session-bench";

function reply(next: () => number, turn: number): string {
  const parts: string[] = [];
  for (let p = 0; p < 3; p += 1) parts.push(`${sentence(next, 18)} ${sentence(next)} See \`item${p}\` and **this**.`, "");
  parts.push(...Array.from({ length: 5 }, (_, i) => `${i + 1}. ${sentence(next, 9)}`), "");
  parts.push(...Array.from({ length: 3 }, () => `- ${sentence(next, 7)}`), "");
  parts.push(sentence(next, 16));
  if (turn % 10 === 0) parts.push("", "```ts", ...codeLines(next, 40, `long${turn}_`), "```");
  return parts.join("\n");
}

/** The chat, its turns a minute apart and ending `now`. */
export function longSession(now = Date.now(), id = LONG_SESSION_ID): SessionDocument {
  const next = random(37);
  const turns: Turn[] = [];
  for (let index = 0; index < LONG_TURNS; index += 1) {
    const at = now - (LONG_TURNS - index) * 60_000;
    turns.push({
      id: `lt${index}`,
      prompt: `${index + 1}: ${sentence(next, 12)}`,
      startedAt: at,
      endedAt: at + 9_000,
      status: "done",
      blocks: [{ type: "text", id: `lx${index}`, text: reply(next, index) }],
      credits: 1,
      changes: [],
      kind: "normal",
    });
  }
  return { id, mode: "chat", title: "A long chat", createdAt: now - LONG_TURNS * 60_000, updatedAt: now, turns, api: [], todos: [], pendingNotes: [] };
}
