// Sessions in the real page: a turn's file changes are recorded and rewound
// through the real native restore, sessions are saved to and loaded from the
// real store, and a broken session file is reported and left on disk. The
// engine runs in Chromium against `vexlo-driver --serve` and the fake service.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildProbe, dataDir, eventually, launchBrowser, loadWithProbe, openWithProbe, startBridge, startFakeService } from "./harness.mjs";

const sse = (event, data) => ({ event, data });

describe("sessions in the real page", () => {
  let service;
  let bridge;
  let browser;
  let page;
  let work;
  let project;
  let bucket;
  let sessionId;

  const call = (name, ...args) => page.evaluate(([n, a]) => window.vexloSessionsProbe[n](...a), [name, args]);
  const file = (name) => path.join(project, name);
  const sessionFile = (id) => path.join(dataDir(bridge.dir), "sessions", bucket, `${id}.json`);

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "vexlo-sessions-"));
    project = path.join(work, "project");
    mkdirSync(project);
    writeFileSync(file("a.txt"), "alpha\n");
    writeFileSync(file("b.txt"), "beta\n");
    const probe = await buildProbe("sessions-probe.ts");
    service = await startFakeService();
    bridge = await startBridge({ env: { VEXLO_API_URL: service.origin } });
    browser = await launchBrowser();
    page = await openWithProbe(browser, bridge, probe, "vexloSessionsProbe");
    bucket = await call("setUp", project);
    assert.match(bucket, /^u[0-9a-f]{8}-p[0-9a-f]{16}$/);
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await service?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("records a turn's changes; a rewind whose restore fails leaves that turn to a later rewind", async () => {
    await service.control("script", [
      {
        method: "POST",
        path: "/api/agent",
        parts: [
          sse("tool_call", { id: "c1", name: "write_file", arguments: { path: "a.txt", content: "ALPHA\n" } }),
          sse("tool_call", { id: "c2", name: "edit_file", arguments: { path: "b.txt", old_string: "beta", new_string: "BETA" } }),
          sse("done", { finishReason: "tool_calls" }),
        ],
      },
      { method: "POST", path: "/api/agent", parts: [sse("delta", { text: "Both changed." }), sse("done", { finishReason: "stop" })] },
    ]);
    sessionId = await call("runTurn", "Change both files");
    assert.equal(readFileSync(file("a.txt"), "utf8"), "ALPHA\n");
    assert.equal(readFileSync(file("b.txt"), "utf8"), "BETA\n");
    let turn = (await call("displayed")).turns[0];
    assert.equal(turn.status, "done");
    assert.deepEqual(turn.changes, [
      { path: "a.txt", before: { kind: "text", content: "alpha\n" }, after: "ALPHA\n" },
      { path: "b.txt", before: { kind: "text", content: "beta\n" }, after: "BETA\n" },
    ]);

    // b.txt becomes a folder: its restore fails, a.txt's does not.
    rmSync(file("b.txt"));
    mkdirSync(file("b.txt"));
    turn = (await call("rewind", 0)).turns[0];
    assert.equal(readFileSync(file("a.txt"), "utf8"), "alpha\n");
    assert.deepEqual(turn.rewindFailed, ["b.txt"]);
    assert.ok(!turn.rewound);
    assert.deepEqual(await call("toastTexts"), [await call("text", "turn.rewindFailed", { files: "b.txt" })]);

    // A file again, but one the user wrote: the turn's record keeps no ids, and the rewind still leaves it, named.
    rmSync(file("b.txt"), { recursive: true });
    writeFileSync(file("b.txt"), "something else\n");
    writeFileSync(file("a.txt"), "the user's own\n");
    let doc = await call("rewind", 0);
    turn = doc.turns[0];
    assert.equal(readFileSync(file("b.txt"), "utf8"), "something else\n");
    assert.deepEqual(turn.rewindFailed, ["b.txt"]);
    assert.ok(!turn.rewound);
    assert.equal((await call("toastTexts")).at(-1), await call("text", "turn.rewindChanged", { files: "b.txt" }));

    // As the turn left it: the next rewind restores it and marks the turn. a.txt, restored by the first, is left.
    writeFileSync(file("b.txt"), "BETA\n");
    doc = await call("rewind", 0);
    turn = doc.turns[0];
    assert.equal(readFileSync(file("b.txt"), "utf8"), "beta\n");
    assert.equal(readFileSync(file("a.txt"), "utf8"), "the user's own\n");
    assert.equal(turn.rewound, true);
    assert.equal(turn.rewindFailed, undefined);
    assert.equal(doc.pendingNotes.length, 2);
    assert.match(doc.pendingNotes[1], /Restored files: b\.txt\./);
  });

  it("loads the session after a page reload with the same turns and flags", async () => {
    const before = await call("displayed");
    await loadWithProbe(page, bridge, "vexloSessionsProbe");
    assert.equal(await call("openProject", project), bucket);
    const loaded = await call("open", sessionId);
    // Read back, a document without a character or pin says so with null.
    assert.deepEqual(loaded, { ...before, persona: null, pinnedAt: null });
  });

  it("writes a save scheduled just before a session switch", async () => {
    const id = await call("retitleAndSwitch", "Renamed just now");
    assert.equal(id, sessionId);
    assert.notEqual((await call("displayed")).id, id);
    await eventually(() => JSON.parse(readFileSync(sessionFile(id), "utf8")).title === "Renamed just now", "the save");
  });

  it("answers a session file that does not parse with its message, and leaves it on disk", async () => {
    const broken = '{"id": "broken", "turns": [';
    writeFileSync(sessionFile("broken"), broken);
    await call("open", "broken");
    const toasts = await call("toastTexts");
    // The toast names the file and where it breaks.
    const named = (await call("text", "toast.sessionLoadFailedCause")).replace("{cause}", "");
    assert.ok(toasts.at(-1).startsWith(named), toasts.at(-1));
    assert.ok(toasts.at(-1).includes(`${sessionFile("broken")}: parse error at line 1`), toasts.at(-1));
    assert.ok(existsSync(sessionFile("broken")));
    assert.equal(readFileSync(sessionFile("broken"), "utf8"), broken);
  });
});
