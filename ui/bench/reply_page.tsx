// Loaded into the real page by the reply benchmark: the page's root from
// these sources, signed in and in chat mode, showing one session of one turn
// whose reply the benchmark picks (a megabyte of ordinary Markdown, replies
// nested thousands deep, small replies that become a great deal), and the
// time to draw it; and stored sessions of many or long replies, opened from
// the sidebar.

import { createRoot } from "react-dom/client";

import { currentBucket } from "../src/engine/persistence/buckets";
import { saveDocument } from "../src/engine/persistence/saving";
import type { SessionDocument } from "../src/engine/persistence/sessionDocument";
import { listSessions } from "../src/engine/persistence/sessions";
import { appStore } from "../src/engine/store";
import type { Turn } from "../src/engine/turn";
import { AppRoot } from "../src/screens/AppRoot";
import { replacePageRoot } from "../tests/e2e/pageRoot";
import { nextFrame, painted, watchTasks } from "./longTasks";

const words = "the agent reads project files and proposes small changes with tests while keeping the public interface stable".split(" ");

/** Ordinary Markdown of about `chars` characters: headings, paragraphs, lists, tables, code. */
function ordinary(chars: number): string {
  let seed = 20_250_101;
  const next = () => {
    seed = (seed * 1_664_525 + 1_013_904_223) >>> 0;
    return seed / 4_294_967_296;
  };
  const sentence = (length = 14) => `${Array.from({ length }, () => words[Math.floor(next() * words.length)]).join(" ")}.`;
  const parts: string[] = [];
  let size = 0;
  for (let step = 0; size < chars; step += 1) {
    const lines = [`## Step ${step + 1}`, "", `${sentence()} Use \`value${step}\` and **keep** it. ${sentence()}`, ""];
    lines.push(...Array.from({ length: 4 }, () => `- ${sentence(8)}`), "");
    lines.push("| file | lines |", "|---|---|", `| src/part${step}.ts | ${Math.floor(next() * 500)} |`, "");
    if (step % 5 === 0) lines.push("```ts", ...Array.from({ length: 12 }, (_, i) => `const value${i} = input.length * ${i};`), "```", "");
    const part = lines.join("\n");
    parts.push(part);
    size += part.length + 1;
  }
  return parts.join("\n").slice(0, chars);
}

const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => `${"  ".repeat(i)}- item ${i}`).join("\n");
/** A table of `columns` empty header cells and `rows` rows of one letter: GFM pads every row to the header's width. */
const paddedTable = (columns: number, rows: number) => `${"|".repeat(columns + 1)}\n${"|-".repeat(columns)}|\n${"a\n".repeat(rows)}`;

const replies: Record<string, () => string> = {
  "a 1 MB reply of ordinary Markdown": () => ordinary(1_000_000),
  "a 9 MB reply of ordinary Markdown": () => ordinary(9_000_000),
  "3,000 quote marks": () => ">".repeat(3_000),
  "4,500 stars around a letter": () => `${"*".repeat(4_500)}a${"*".repeat(4_500)}`,
  "a list nested 400 deep": () => nestedList(400),
  "a list nested 800 deep": () => nestedList(800),
  "emphasis opened 3,000 times": () => `${"*a ".repeat(3_000)}b${" c*".repeat(3_000)}`,
  "images nested 2,000 deep": () => `${"![".repeat(2_000)}a${"](u)".repeat(2_000)}`,
  "a loose list of 200,000 characters": () => "- item one with `x`\n- item two **b**\n  - nested c\n\n".repeat(4_000).slice(0, 200_000),
  "a table of 200,000 characters": () => `| a | b | c |\n|---|---|---|\n${"| **one** | `two` | three |\n".repeat(8_000)}`.slice(0, 200_000),
  "a 5 KB table of 1,000 columns and 1,000 rows": () => paddedTable(1_000, 1_000),
  "a cpp fence of 60 KB of ' a'": () => `\`\`\`cpp\n${" a".repeat(30_000)}\n\`\`\``,
  "20 KB of setext headings": () => "a\n=\n".repeat(5_000),
  "100,000 inline code spans in paragraphs of 400 characters": () => `${"`a` ".repeat(100)}\n\n`.repeat(1_000),
  "100,000 inline code spans in one paragraph": () => `${"`a` ".repeat(100)}\n`.repeat(1_000),
  "20,000 links in paragraphs of 400 characters": () => `${"[l](u) ".repeat(57)}\n\n`.repeat(351),
};

/** Stored sessions: their turns' replies. */
const storedSessions: Record<string, () => string[]> = {
  "a stored session of 8 turns of 1 MB": () => Array.from({ length: 8 }, () => ordinary(1_000_000)),
  "120 stored replies of 250×250 tables": () => Array.from({ length: 120 }, () => paddedTable(250, 250)),
};

function storedSession(id: string, replies: string[]): SessionDocument {
  const now = Date.now();
  const turns: Turn[] = replies.map((text, index) => {
    const at = now - (replies.length - index) * 60_000;
    return { id: `s${index}`, prompt: `Question ${index + 1}.`, startedAt: at, endedAt: at + 9_000, status: "done", blocks: [{ type: "text", id: `b${index}`, text }], credits: 0, changes: [], kind: "normal" };
  });
  return { id, mode: "chat", title: id, createdAt: now - replies.length * 60_000, updatedAt: now, turns, api: [], todos: [], pendingNotes: [] };
}

let storedCount = 0;

function sessionOf(text: string): SessionDocument {
  const now = Date.now();
  return {
    id: `bench-${now}`,
    mode: "chat",
    title: "Reply",
    createdAt: now,
    updatedAt: now,
    turns: text
      ? [{ id: `t${now}`, prompt: "Reply.", startedAt: now, endedAt: now + 1, status: "done", blocks: [{ type: "text", id: "x", text }], credits: 0, changes: [], kind: "normal" }]
      : [],
    api: [],
    todos: [],
    pendingNotes: [],
  };
}

/**
 * Shows session `id` with `show`: milliseconds until its turn `last` is
 * drawn, and the longest task until the page has been quiet (no long task)
 * for two seconds, background parsing included.
 */
async function showing(show: () => void, id: string, last: string): Promise<{ shown: number; longestTask: number }> {
  const { result, longestTask } = await watchTasks(
    async () => {
      const start = performance.now();
      show();
      while (!document.querySelector(`[data-conversation="${id}"] [data-turn="${last}"] .md`)) await nextFrame();
      await painted();
      return performance.now() - start;
    },
    2_000,
    240_000,
  );
  return { shown: result, longestTask };
}

const bench = {
  names: () => Object.keys(replies),
  storedNames: () => Object.keys(storedSessions),

  mount(): void {
    replacePageRoot(<AppRoot />, createRoot);
  },

  /**
   * Milliseconds from putting a session with the reply in the store to its
   * first drawn frame, and to the frame where all its Markdown is drawn; the
   * longest task from the start until the page has been quiet (no long task)
   * for a second, background work included; the characters drawn as plain
   * text.
   */
  async draw(name: string): Promise<{ first: number; all: number; longestTask: number; chars: number; plain: number }> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf("") });
    await painted();
    const text = replies[name]!();
    const { result, longestTask } = await watchTasks(
      async () => {
        const start = performance.now();
        appStore.setState({ session: sessionOf(text) });
        while (!document.querySelector("[data-turn] .md")) await nextFrame();
        await painted();
        const first = performance.now() - start;
        // Parts not yet drawn as Markdown stand in as plain text directly in the reply.
        while (document.querySelector("[data-turn] .md > .md-plain")) await nextFrame();
        await painted();
        return { first, all: performance.now() - start };
      },
      1_000,
      240_000,
    );
    const plain = [...document.querySelectorAll("[data-turn] .md-plain")].reduce((sum, el) => sum + (el.textContent?.length ?? 0), 0);
    return { ...result, longestTask, chars: text.length, plain };
  },

  /** Draws a short reply of ordinary Markdown, so that what the page does once (loading the Markdown view, compiling a grammar) is done before the figures. */
  async warmUp(): Promise<void> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf(ordinary(30_000)) });
    while (!document.querySelector("[data-turn] .md") || document.querySelector("[data-turn] .md > .md-plain")) await nextFrame();
    await painted();
    appStore.setState({ session: sessionOf("") });
    await painted();
  },

  /**
   * Puts the stored session `name` in the store as it is (not through the
   * native store and the bridge), as `open` measures it.
   */
  async show(name: string): Promise<{ shown: number; longestTask: number }> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf("") });
    await painted();
    storedCount += 1;
    const id = `shown-bench-${storedCount}`;
    const texts = storedSessions[name]!();
    const doc = storedSession(id, texts);
    // Making the texts is the benchmark's own work: a task of its own, ended before the watch starts
    // (a long task is reported to an observer that starts watching before the task ends).
    await new Promise((resolve) => setTimeout(resolve, 0));
    return showing(() => appStore.setState({ session: doc }), id, `s${texts.length - 1}`);
  },

  /** Stores the session `name` under a new id and waits for its row in the sidebar; answers the id and its characters. */
  async store(name: string): Promise<{ id: string; last: string; chars: number }> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf("") });
    await painted();
    storedCount += 1;
    const id = `stored-bench-${storedCount}`;
    const texts = storedSessions[name]!();
    await saveDocument(currentBucket(appStore.getState()), storedSession(id, texts));
    await listSessions();
    while (!document.querySelector(`[data-session-row="${id}"] button`)) await nextFrame();
    await painted();
    return { id, last: `s${texts.length - 1}`, chars: texts.reduce((sum, text) => sum + text.length, 0) };
  },

  /** Clicks the row of stored session `id`, as `showing` measures it. */
  open(id: string, last: string): Promise<{ shown: number; longestTask: number }> {
    const row = document.querySelector<HTMLElement>(`[data-session-row="${id}"] button`)!;
    return showing(() => row.click(), id, last);
  },
};

declare global {
  interface Window {
    vexloReplyBench?: typeof bench;
  }
}

window.vexloReplyBench = bench;
