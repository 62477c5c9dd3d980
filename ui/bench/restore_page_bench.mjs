// Restoring a backup through the data tab, end to end: the real page in
// Debian's Chromium through `vexlo-driver --serve`, signed in to the fake
// service, restores a backup of 1,000 chats (about 9 MB) picked through a
// scripted file dialog. Prints the time from the click on "Restore" to the
// success toast and, inside it, each command the page sent from its send to
// its reply (reading the file, every list of the bucket, the restore calls)
// and the page's own time outside them; then 1,000 fsynced writes of the
// documents the restore stored, measured in the same run, and each figure's
// ratio to them. The load average is printed beside each run. Not part of the
// test suites.
//
//   node ui/bench/restore_page_bench.mjs        (after scripts/build --target vexlo-driver)
//   BENCH_RUNS=5 sets the runs (a fresh bridge, data folder and browser each; medians printed).
//   BENCH_CHATS=1000 sets the chats of the backup.
//   BENCH_PROFILE=1 also prints the page's functions that took the most time.
//   BENCH_DEBUG=1 also prints each command's span from the click.
//
// The page reaches the native side through the bridge's WebSocket here,
// which the app does not use (it passes messages inside the web view): large
// calls may cost more here than in the app.
import { execFileSync } from "node:child_process";
import { closeSync, fsyncSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";

import { startAccountScreens, userOf } from "../tests/e2e/account-page.mjs";
import { backupText } from "./restore_backup.mjs";
import { restoreFigures } from "./spans.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 3);
const chatCount = Number(process.env.BENCH_CHATS ?? 1_000);
const profile = process.env.BENCH_PROFILE === "1";
const email = "restore-bench@example.com";
const bucket = `${userOf(email).prefix}chat`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
const range = (values) => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;
const load = () => loadavg().map((v) => v.toFixed(2)).join(" ");

/**
 * Runs in the page before its own scripts: every command the page sends over
 * the bridge's socket is stamped at its send and at its reply's arrival (the
 * listener goes first, before the page's own).
 */
function stampCommands() {
  const Native = window.WebSocket;
  const calls = [];
  const open = new Map();
  window.__benchCalls = calls;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (event) => {
        if (typeof event.data !== "string") return;
        const head = event.data.slice(0, 64);
        const match = head.includes('"kind":"reply"') ? /"id":(\d+)/.exec(head) : null;
        const call = match ? open.get(Number(match[1])) : undefined;
        if (!call) return;
        open.delete(call.id);
        call.end = performance.now();
        call.replyChars = event.data.length;
      });
    }
    send(text) {
      const match = typeof text === "string" ? /^\{"id":(\d+),"cmd":"([a-z_]+)"/.exec(text.slice(0, 80)) : null;
      if (match) {
        const call = { id: Number(match[1]), cmd: match[2], start: performance.now(), end: null, chars: text.length };
        open.set(call.id, call);
        calls.push(call);
      }
      return super.send(text);
    }
  };
}

/** The functions of a CPU profile of the page that took the most time themselves, printed. */
function printProfile(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  for (let i = 0; i < profile.samples.length; i += 1) {
    const { callFrame } = byId.get(profile.samples[i]);
    const key = `${callFrame.functionName || "(anonymous)"} ${callFrame.url.split("/").pop()}:${callFrame.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  for (const [name, ms] of top) console.log(`    ${ms.toFixed(0).padStart(6)} ms  ${name}`);
}

/** Writes each text to a file of its own in a fresh folder, flushing each to the disk; the time in ms. */
function fsyncedWrites(texts) {
  const dir = mkdtempSync(path.join(tmpdir(), "vexlo-bench-writes-"));
  try {
    execFileSync("sync");
    const start = performance.now();
    texts.forEach((text, i) => {
      const fd = openSync(path.join(dir, `chat-${i}.json`), "wx", 0o600);
      try {
        writeSync(fd, text);
        fsyncSync(fd);
      } finally {
        closeSync(fd);
      }
    });
    return performance.now() - start;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function once(file) {
  const screens = await startAccountScreens();
  try {
    const view = await screens.open({ email, initScript: stampCommands, record: false });
    await view.tab("data");
    await view.page.waitForSelector('[data-stats]:text-is("0 chat(s), 0 character(s) on this computer.")');
    screens.answerDialogs(file);
    execFileSync("sync");
    const loadAt = load();
    const from = (await view.page.evaluate(() => window.__benchCalls.length)) ?? 0;
    const profiler = profile ? await view.page.context().newCDPSession(view.page) : null;
    if (profiler) {
      await profiler.send("Profiler.enable");
      await profiler.send("Profiler.setSamplingInterval", { interval: 500 });
      await profiler.send("Profiler.start");
    }
    const clickAt = await view.page.evaluate(() => performance.now());
    await view.page.click('[data-action="restore-backup"]');
    const toastAt = await view.page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const check = () => {
            const toasts = [...document.querySelectorAll("[data-toast]")];
            if (toasts.some((toast) => toast.textContent?.includes(`Restored ${n} chat(s)`))) resolve(performance.now());
            else requestAnimationFrame(check);
          };
          check();
        }),
      chatCount,
    );
    await view.page.waitForSelector(`[data-stats]:text-is("${chatCount} chat(s), 0 character(s) on this computer.")`);
    if (profiler) printProfile((await profiler.send("Profiler.stop")).profile);
    const calls = (await view.page.evaluate(() => window.__benchCalls)).slice(from);
    if (process.env.BENCH_DEBUG === "1") {
      for (const c of calls) console.log(`    ${c.cmd} ${(c.start - clickAt).toFixed(0)}..${c.end === null ? "-" : (c.end - clickAt).toFixed(0)} ms (${c.chars} chars sent, ${c.replyChars ?? 0} answered)`);
      console.log(`    toast at ${(toastAt - clickAt).toFixed(0)} ms`);
    }
    const docs = readdirSync(screens.data("sessions", bucket)).filter((name) => name.endsWith(".json") && name !== "index.json");
    if (docs.length !== chatCount) throw new Error(`${docs.length} documents stored, not ${chatCount}`);
    const texts = docs.map((name) => readFileSync(screens.data("sessions", bucket, name), "utf8"));
    const writes = fsyncedWrites(texts);
    await view.close();
    const inClick = calls.filter((c) => c.end !== null && c.start >= clickAt - 1 && c.start <= toastAt);
    return {
      ...restoreFigures(inClick, toastAt - clickAt),
      writes,
      docBytes: texts.reduce((sum, text) => sum + Buffer.byteLength(text), 0),
      load: loadAt,
    };
  } finally {
    await screens.stop();
  }
}

const work = mkdtempSync(path.join(tmpdir(), "vexlo-restore-bench-"));
try {
  const file = path.join(work, "backup.json");
  const text = backupText(chatCount);
  writeFileSync(file, text);
  console.log(`restore of ${chatCount} chats (${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB backup) through the data tab, Chromium through the bridge`);
  const results = [];
  for (let run = 0; run < runs; run += 1) {
    const r = await once(file);
    results.push(r);
    const ratio = (ms) => (ms / r.writes).toFixed(2);
    console.log(
      `  run ${run + 1} (load ${r.load}): click→toast ${r.total.toFixed(0)} ms (${ratio(r.total)}x); ` +
        `file_open_text ${r.open.toFixed(0)} ms (${ratio(r.open)}x); ${r.lists} sessions_list ${r.listMs.toFixed(0)} ms (${ratio(r.listMs)}x); ` +
        `${r.restores} sessions_restore ${r.restoreMs.toFixed(0)} ms (${ratio(r.restoreMs)}x, ${(r.restoreChars / 1e6).toFixed(1)} M chars sent); ` +
        `page outside commands ${r.page.toFixed(0)} ms; ${chatCount} fsynced writes of the stored documents (${(r.docBytes / 1e6).toFixed(1)} MB) ${r.writes.toFixed(0)} ms` +
        (r.others.length > 0 ? `; also ${r.others.join(", ")}` : ""),
    );
  }
  const pick = (key) => results.map((r) => r[key]);
  const ratios = results.map((r) => r.total / r.writes);
  console.log(
    `  medians: click→toast ${median(pick("total")).toFixed(0)} ms (range ${range(pick("total"))}), file_open_text ${median(pick("open")).toFixed(0)} ms, ` +
      `sessions_list ${median(pick("listMs")).toFixed(0)} ms, sessions_restore ${median(pick("restoreMs")).toFixed(0)} ms, page ${median(pick("page")).toFixed(0)} ms, ` +
      `fsynced writes ${median(pick("writes")).toFixed(0)} ms (range ${range(pick("writes"))}); ratio click→toast / fsynced writes ${median(ratios).toFixed(2)} ` +
      `(range ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}; goal: at most 3)`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
