// Figures of the sessions engine, printed by `npm run bench` in ui/ (not part
// of the test suites). Goals: fullness and needs-compaction of 300 messages /
// 2 MB under 15 ms, once per history change; shrinking 500 messages / 3 MB
// for a summary under 100 ms; one live event on a 300-turn session under
// 0.2 ms; saving a 20 MB document with snapshots (list entry and the bridge's
// wire text) under 250 ms.

import { bench, describe } from "vitest";

import { shrinkForSummary } from "../src/engine/run/compaction";
import { fullness, needsCompaction } from "../src/engine/run/context";
import { Ipc } from "../src/engine/ipc";
import type { ModelMessage } from "../src/engine/messages";
import { metaOf, newSessionDocument, type SessionDocument } from "../src/engine/persistence/sessionDocument";
import { appStore, initialAppState } from "../src/engine/store";
import type { Turn } from "../src/engine/turn";
import { applyLiveEvent } from "../src/engine/run/turnRecords";

function history(count: number, bytes: number): ModelMessage[] {
  const content = "lorem ipsum dolor sit amet ".repeat(Math.ceil(bytes / count / 27)).slice(0, Math.floor(bytes / count));
  return Array.from({ length: count }, (_, i): ModelMessage => {
    if (i % 3 === 0) return { role: "user", content };
    if (i % 3 === 1) return { role: "assistant", content, toolCalls: [{ id: `c${i}`, name: "read_file", arguments: '{"path":"src/a.ts"}' }] };
    return { role: "tool", toolCallId: `c${i - 1}`, content };
  });
}

function turn(index: number, snapshotBytes: number): Turn {
  const text = "x".repeat(snapshotBytes);
  return {
    id: `u${index}`,
    prompt: `prompt ${index}`,
    startedAt: index,
    endedAt: index + 1,
    status: "done",
    blocks: [
      { type: "reasoning", id: `r${index}`, text: "thinking", startedAt: index, ms: 10 },
      { type: "text", id: `x${index}`, text: "answer ".repeat(50) },
      { type: "tool", id: `c${index}`, name: "write_file", argsRaw: "{}", args: {}, status: "done", startedAt: index, endedAt: index, result: "ok" },
    ],
    credits: 1,
    changes: snapshotBytes > 0 ? [{ path: `f${index}.ts`, before: { kind: "text", content: text }, after: text }] : [],
    kind: "normal",
  };
}

const meterHistory = history(300, 2_000_000);
const summaryHistory = history(500, 3_000_000);

describe("context meter (300 messages, 2 MB)", () => {
  bench("after a change of the history", () => {
    const changed = meterHistory.slice();
    fullness(changed, 0);
    needsCompaction(changed, 0);
  });
  bench("every render of the same history", () => {
    fullness(meterHistory, 0);
    needsCompaction(meterHistory, 0);
  });
});

describe("summary request (500 messages, 3 MB)", () => {
  bench("shrink for the summary", () => {
    shrinkForSummary(summaryHistory);
  });
});

describe("live events (300-turn session)", () => {
  const doc: SessionDocument = { ...newSessionDocument("code", "s1"), turns: Array.from({ length: 300 }, (_, i) => turn(i, 0)) };
  doc.turns[299] = { ...doc.turns[299]!, status: "running" };
  appStore.setState({ ...initialAppState(), session: doc }, true);
  bench("one delta", () => {
    applyLiveEvent("s1", "u299", { type: "delta", text: "token " });
  });
});

describe("saving (20 MB with snapshots)", () => {
  const big: SessionDocument = { ...newSessionDocument("code", "s2"), turns: Array.from({ length: 200 }, (_, i) => turn(i, 50_000)) };
  let sent = 0;
  const ipc = new Ipc({ send: (text) => (sent = text.length) });
  const save = (): void => void ipc.invoke("session_save", { bucket: "u12345678-chat", id: big.id, meta: metaOf(big), data: big });
  save();
  console.log(`saving: wire text of ${(sent / 1e6).toFixed(1)} MB`);
  bench("list entry and wire text", save);
});
