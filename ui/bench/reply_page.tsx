// Loaded into the real page by the reply benchmark: the page's root from
// these sources, signed in and in chat mode, showing one session of one turn
// whose reply the benchmark picks (a megabyte of ordinary Markdown, replies
// nested thousands deep), and the time to draw it.

import { createRoot } from "react-dom/client";

import type { SessionDocument } from "../src/engine/sessionDocument";
import { appStore } from "../src/engine/store";
import { AppRoot } from "../src/screens/AppRoot";
import { replacePageRoot } from "../tests/e2e/pageRoot";

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const painted = async () => {
  await nextFrame();
  await nextFrame();
};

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
};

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

const bench = {
  names: () => Object.keys(replies),

  mount(): void {
    replacePageRoot(<AppRoot />, createRoot);
  },

  /**
   * Milliseconds from putting a session with the reply in the store to its
   * first drawn frame, and to the frame where all its Markdown is drawn; the
   * longest task in between; the characters drawn as plain text.
   */
  async draw(name: string): Promise<{ first: number; all: number; longestTask: number; chars: number; plain: number }> {
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf("") });
    await painted();
    const text = replies[name]!();
    const tasks: number[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) tasks.push(entry.duration);
    });
    observer.observe({ type: "longtask" });
    const start = performance.now();
    appStore.setState({ session: sessionOf(text) });
    while (!document.querySelector("[data-turn] .md")) await nextFrame();
    await painted();
    const first = performance.now() - start;
    // Parts not yet drawn as Markdown stand in as plain text directly in the reply.
    while (document.querySelector("[data-turn] .md > .md-plain")) await nextFrame();
    await painted();
    const all = performance.now() - start;
    observer.disconnect();
    const plain = [...document.querySelectorAll("[data-turn] .md-plain")].reduce((sum, el) => sum + (el.textContent?.length ?? 0), 0);
    return { first, all, longestTask: Math.max(0, ...tasks), chars: text.length, plain };
  },
};

declare global {
  interface Window {
    vexloReplyBench?: typeof bench;
  }
}

window.vexloReplyBench = bench;
