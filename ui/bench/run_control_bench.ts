// Figures for the chat backups and the restore: writing a backup of 2,000
// chats, reading and checking its text (with the peak heap), and restoring
// growing numbers of chats through the real store of vexlo-driver, which the
// engine reaches the way the app's web view does, each beside plain fsynced
// writes of the same documents.

import { spawn, type ChildProcessByStdio } from "node:child_process";
import type { Readable, Writable } from "node:stream";
import { closeSync, fsyncSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import v8 from "node:v8";
import vm from "node:vm";

import { backupText, readBackup, writeBackup } from "../src/engine/persistence/chatBackup";
import { restoreFromBackup } from "../src/engine/persistence/dataActions";
import type { JsonValue } from "../src/engine/json";
import { metaOf, newSessionDocument, type SessionDocument } from "../src/engine/persistence/sessionDocument";
import { appStore, initialAppState } from "../src/engine/store";
import type { Turn } from "../src/engine/turn";
import { StoreApi } from "../src/engine/wrappers";

const MB = 1024 * 1024;
const words = "Bu bir deneme cümlesi, lorem ipsum dolor sit amet; çalışma planı ve öneriler. ";

/** A chat of 20 turns: about 30 KB in a backup, 40 KB as a stored session. */
function chat(index: number): SessionDocument {
  const doc = newSessionDocument("chat", `chat-${index}`, 1_700_000_000_000 + index);
  const answer = words.repeat(11);
  for (let i = 0; i < 20; i += 1) {
    const at = doc.createdAt + i * 60_000;
    const turn: Turn = {
      id: `u${index}x${i}`,
      prompt: `Soru ${i}: ${words.repeat(2)}`,
      startedAt: at,
      endedAt: at + 5_000,
      status: "done",
      blocks: [
        { type: "reasoning", id: `r${i}`, text: "düşünüyorum", startedAt: at, ms: 1_200 },
        { type: "text", id: `x${i}`, text: answer },
      ],
      credits: 1,
      changes: [],
      kind: "normal",
    };
    doc.turns.push(turn);
  }
  doc.title = `Sohbet ${index}`;
  return doc;
}

let gc: () => void = () => undefined;

function usedHeap(): number {
  gc();
  return process.memoryUsage().heapUsed;
}

function seconds(ms: number): string {
  return `${(ms / 1000).toFixed(2)} s`;
}

function backupOf(count: number): string {
  return backupText(writeBackup(Array.from({ length: count }, (_, i) => chat(i)), [], null, new Date()));
}

function figuresOfTheFile(): void {
  const before = usedHeap();
  const docs = Array.from({ length: 2_000 }, (_, i) => chat(i));
  let started = performance.now();
  let text: string | null = backupText(writeBackup(docs, [], null, new Date()));
  const writeMs = performance.now() - started;
  docs.length = 0;
  const bytes = Buffer.byteLength(text, "utf8");
  console.log(`write a backup of 2,000 chats: ${seconds(writeMs)} (${(bytes / MB).toFixed(1)} MB of JSON text)`);

  const profiler = new v8.GCProfiler();
  usedHeap();
  profiler.start();
  started = performance.now();
  const read = readBackup(text);
  const readMs = performance.now() - started;
  const atEnd = process.memoryUsage().heapUsed;
  const statistics = profiler.stop().statistics as { beforeGC: { heapStatistics: { usedHeapSize: number } } }[];
  const peak = Math.max(atEnd, ...statistics.map((entry) => entry.beforeGC.heapStatistics.usedHeapSize)) - before;
  if (!read.ok || read.backup.conversations.length !== 2_000) throw new Error("the backup did not read back");
  console.log(
    `read and check it: ${seconds(readMs)}; peak heap ${(peak / MB).toFixed(0)} MB with the file's text, ` +
      `${(peak / bytes).toFixed(1)}× the file`,
  );
  text = null;
}

interface Driver {
  child: ChildProcessByStdio<Writable, Readable, null>;
  stop(): Promise<void>;
}

let current: Driver | null = null;

/** The page's side of the web view's message handler, carried over the driver's standard input and output. */
function installHost(): void {
  const host = {
    webkit: { messageHandlers: { vexlo: { postMessage: (text: string) => current!.child.stdin.write(`${text}\n`) } } },
    location: { search: "", protocol: "file:", host: "" },
    addEventListener: () => undefined,
  };
  (globalThis as { window?: unknown }).window = host;
}

function startDriver(dir: string, dialogScript: string): Driver {
  const driverPath = process.env["VEXLO_DRIVER"]!;
  const child = spawn(driverPath, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      HOME: path.join(dir, "home"),
      VEXLO_DIALOG_SCRIPT: dialogScript,
    },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const receive = (globalThis as { window?: { __vexloReceive?: (text: string) => void } }).window;
  createInterface({ input: child.stdout }).on("line", (line) => receive?.__vexloReceive?.(line));
  return {
    child,
    stop: () =>
      new Promise<void>((resolve) => {
        child.once("exit", () => resolve());
        child.stdin.end();
      }),
  };
}

/** Runs `work` against a fresh data folder whose file dialog answers the backup of `count` chats. */
async function withDriver(count: number, work: () => Promise<void>): Promise<void> {
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-restore-"));
  try {
    mkdirSync(path.join(dir, "home"));
    const backupPath = path.join(dir, "backup.json");
    const script = path.join(dir, "dialogs.json");
    writeFileSync(backupPath, backupOf(count));
    writeFileSync(script, JSON.stringify([backupPath]));
    current = startDriver(dir, script);
    appStore.setState({ ...initialAppState(), authed: true, mode: "chat", user: { id: "bench-user", email: "b@example.com" } }, true);
    await work();
    await current.stop();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The restore's time, and the page's own share of it (its processor time). */
async function restoreFigure(count: number): Promise<{ ms: number; pageMs: number }> {
  let ms = 0;
  let pageMs = 0;
  await withDriver(count, async () => {
    const started = performance.now();
    const cpu = process.cpuUsage();
    const result = await restoreFromBackup(() => Promise.resolve(true));
    const used = process.cpuUsage(cpu);
    ms = performance.now() - started;
    pageMs = (used.user + used.system) / 1000;
    if (!result?.ok || result.conversations !== count) throw new Error(`the restore of ${count} chats failed: ${JSON.stringify(result)}`);
  });
  return { ms, pageMs };
}

/** The same documents' JSON text written one file each and flushed to the disk: what no store can beat. */
function fsyncedWritesFigure(count: number): number {
  const texts = Array.from({ length: count }, (_, i) => JSON.stringify(chat(i)));
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-fsync-"));
  try {
    const started = performance.now();
    texts.forEach((text, i) => {
      const fd = openSync(path.join(dir, `chat-${i}.json`), "wx", 0o600);
      writeSync(fd, text);
      fsyncSync(fd);
      closeSync(fd);
    });
    return performance.now() - started;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The old way: the same documents saved one session_save after another. */
async function storeFigure(count: number): Promise<number> {
  const docs = Array.from({ length: count }, (_, i) => chat(i));
  let ms = 0;
  await withDriver(0, async () => {
    const started = performance.now();
    for (const doc of docs) await StoreApi.save("ubench-chat", doc.id, metaOf(doc) as unknown as JsonValue, doc as unknown as JsonValue);
    ms = performance.now() - started;
  });
  return ms;
}

export async function main(): Promise<void> {
  v8.setFlagsFromString("--expose-gc");
  gc = vm.runInNewContext("gc") as () => void;
  figuresOfTheFile();

  installHost();
  console.log(`load average: ${loadavg().map((n) => n.toFixed(2)).join(" ")}`);
  let previous: { count: number; ms: number } | null = null;
  for (const count of [250, 500, 1_000, 2_000]) {
    const writesMs = fsyncedWritesFigure(count);
    const { ms, pageMs } = await restoreFigure(count);
    const growth = previous ? `, ${(ms / previous.ms).toFixed(2)}× the time of ${previous.count}` : "";
    console.log(
      `restore ${count} chats through vexlo-driver: ${seconds(ms)} (${(ms / count).toFixed(1)} ms a chat${growth}; ` +
        `the page's own processor time ${seconds(pageMs)}); ${count} fsynced writes of the same documents ` +
        `${seconds(writesMs)}, ratio ${(ms / writesMs).toFixed(2)}`,
    );
    previous = { count, ms };
  }
  const store = await storeFigure(1_000);
  console.log(`the old way, 1,000 session_save calls of the same documents: ${seconds(store)} (${(store / 1_000).toFixed(1)} ms a save)`);
  console.log(`load average: ${loadavg().map((n) => n.toFixed(2)).join(" ")}`);
}
