// Loaded into the real page by the edit card benchmark: the page's root from
// these sources, signed in, showing an edit card for a file the benchmark
// picks (long lines a grammar is slow on), or a finished turn whose change
// row opens the same diff; and the time to draw it.

import { createRoot } from "react-dom/client";

import { endRun, startRun } from "../src/engine/run/runControl";
import type { SessionDocument } from "../src/engine/persistence/sessionDocument";
import { appStore } from "../src/engine/store";
import { AppRoot } from "../src/screens/AppRoot";
import { replacePageRoot } from "../tests/e2e/pageRoot";
import { nextFrame, painted, watchTasks } from "./longTasks";

/** `unit` repeated to `length` characters. */
const filled = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
const lines = (count: number, line: string) => `${line}\n`.repeat(count);

const files: Record<string, { path: string; text: () => string }> = {
  "100 lines of 2,000 '\"' in run.sh": { path: "run.sh", text: () => lines(100, '"'.repeat(2_000)) },
  "100 lines of 'k = 1 ' to 2,000 characters in a .toml": { path: "settings.toml", text: () => lines(100, filled("k = 1 ", 2_000)) },
  "200 lines of 'k = 1 ' to 2,000 characters in a .toml": { path: "settings.toml", text: () => lines(200, filled("k = 1 ", 2_000)) },
};

function sessionOf(path: string, text: string | null): SessionDocument {
  const now = Date.now();
  const changes = text === null ? [] : [{ path, before: null, after: text }];
  return {
    id: `edit-bench-${now}`,
    mode: "chat",
    title: "Edit",
    createdAt: now,
    updatedAt: now,
    turns: [{ id: `t${now}`, prompt: "Write it.", startedAt: now, endedAt: now + 1, status: "done", blocks: [], credits: 0, changes, kind: "normal" }],
    api: [],
    todos: [],
    pendingNotes: [],
  };
}

/** Until the diff under `scope` shows rows, and until its drawn rows are all highlighted (or `capMs` has passed). */
async function drawnAndHighlighted(scope: string, start: number, capMs: number): Promise<{ drawn: number; firstHighlighted: number; highlighted: number }> {
  const plain = () => [...document.querySelectorAll(`${scope} .diff-line .code`)].filter((code) => code.children.length === 0).length;
  while (!document.querySelector(`${scope} .diff-line`)) await nextFrame();
  const firstHighlighted = document.querySelectorAll(`${scope} .diff-line`).length - plain();
  await painted();
  const drawn = performance.now() - start;
  while (plain() > 0 && performance.now() - start < capMs) await nextFrame();
  return { drawn, firstHighlighted, highlighted: performance.now() - start };
}

type Figures = { drawn: number; firstHighlighted: number; highlighted: number; longestTask: number };

async function measured(show: () => void, scope: string): Promise<Figures> {
  // A task of its own for the benchmark's own work before the watch starts.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const { result, longestTask } = await watchTasks(
    async () => {
      const start = performance.now();
      show();
      return drawnAndHighlighted(scope, start, 30_000);
    },
    1_000,
    20_000,
  );
  return { ...result, longestTask };
}

const bench = {
  names: () => Object.keys(files),

  mount(): void {
    replacePageRoot(<AppRoot />, createRoot);
    appStore.setState({ authed: true, user: { id: "bench", email: "bench@example.com" }, mode: "chat", session: sessionOf("", null) });
  },

  /** An edit card for the file `name`: until its rows are drawn, until they are highlighted, and the longest task. */
  async card(name: string): Promise<Figures> {
    const { path, text } = files[name]!;
    const newContent = text();
    if (!startRun()) throw new Error("a run exists");
    const run = appStore.getState().run!;
    const preview = { path, oldContent: null, newContent, oldIsBinary: false, replacements: 0, oldHash: null };
    const figures = await measured(
      () => appStore.setState({ run: { ...run, pendingApproval: { callId: `w${Date.now()}`, tool: "write_file", path, preview, resolve: () => undefined } } }),
      '[data-approval="write_file"]',
    );
    endRun();
    await painted();
    return figures;
  },

  /** A finished turn that wrote the file `name`, its change row then clicked open: as `card` measures it. */
  async changeRow(name: string): Promise<Figures> {
    const { path, text } = files[name]!;
    appStore.setState({ session: sessionOf(path, text()) });
    const row = `[data-change="${path}"]`;
    while (!document.querySelector(`${row} button`)) await nextFrame();
    await painted();
    return measured(() => document.querySelector<HTMLElement>(`${row} button`)!.click(), row);
  },
};

declare global {
  interface Window {
    vexloEditCardBench?: typeof bench;
  }
}

window.vexloEditCardBench = bench;
