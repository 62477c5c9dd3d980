import { beforeEach, describe, expect, it, vi } from "vitest";

import { FakeHost } from "./testing/fakeHost";
import { keepPlace, placeHash, placeOf, reopenPlace, stopKeepingPlace, tellCutRestore } from "./pagePlace";
import { replacementSaver } from "./persistence/saving";
import { readSessionDocument } from "./persistence/sessionDocument";
import { makeDoc, makeTurn, resetEngineState, testPrefix, testProject } from "./testing/sessionFixtures";
import { appStore } from "./store";
import { closeToast } from "./toasts";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));

const codeBucket = testPrefix + testProject.key;
const reason = { en: "The window reloaded; the run was stopped.", tr: "Pencere yeniden yüklendi; çalışma durduruldu." };

beforeEach(() => {
  host.current = new FakeHost();
  resetEngineState();
});

function inLanguage(lang: "en" | "tr"): void {
  appStore.setState({ settings: { ...appStore.getState().settings, lang } });
}

describe("a turn its page's going left running, read back", () => {
  const waiting = {
    id: "u2",
    prompt: "list the files",
    status: "running",
    blocks: [
      { type: "text", id: "x1", text: "About to list." },
      { type: "tool", id: "c1", name: "run_command", argsRaw: "{}", args: { command: "ls" }, status: "awaiting" },
      { type: "tool", id: "c2", name: "read_file", argsRaw: "{}", args: {}, status: "running", output: "partial" },
    ],
  };
  const earlier = { role: "user", content: "hello" };
  const earlierReply = { role: "assistant", content: "hi" };

  it.each(["en", "tr"] as const)("is stopped, says why in %s, and every open call says why", (lang) => {
    inLanguage(lang);
    const doc = readSessionDocument({ mode: "code", turns: [waiting], api: [earlier, earlierReply] }, "s1");
    const turn = doc.turns[0]!;
    expect(turn.status).toBe("aborted");
    expect(turn.blocks.map((block) => [block.type, block.type === "tool" ? [block.status, block.result, block.isError] : block.type === "notice" ? [block.level, block.text] : null])).toEqual([
      ["text", null],
      ["tool", ["stopped", reason[lang], true]],
      ["tool", ["stopped", reason[lang], true]],
      ["notice", ["info", reason[lang]]],
    ]);
  });

  it.each([
    ["a chat turn with part of a reply", "chat", [earlier, earlierReply], [earlier, earlierReply, { role: "user", content: "list the files" }, { role: "assistant", content: "About to list." }]],
    ["a code turn before its first step was kept", "code", [earlier, earlierReply], [earlier, earlierReply, { role: "user", content: "list the files" }, { role: "assistant", content: "About to list." }]],
    [
      "a code turn whose steps the history holds",
      "code",
      [earlier, earlierReply, { role: "user", content: "list the files\n\n[a note]" }, { role: "assistant", content: "About to list." }],
      [earlier, earlierReply, { role: "user", content: "list the files\n\n[a note]" }, { role: "assistant", content: "About to list." }],
    ],
  ])("keeps its prompt in the history the model gets: %s", (_name, mode, api, expected) => {
    const doc = readSessionDocument({ mode, turns: [waiting], api }, "s1");
    expect(doc.api).toEqual(expected);
    // Stored so and read again: nothing is added twice.
    expect(readSessionDocument(JSON.parse(JSON.stringify(doc)), "s1").api).toEqual(expected);
  });

  it("leaves finished and stopped turns and their history as they were", () => {
    const stopped = { ...waiting, status: "aborted", blocks: [{ type: "notice", id: "n1", level: "info", text: "Stopped." }] };
    const doc = readSessionDocument({ mode: "chat", turns: [stopped], api: [earlier, earlierReply] }, "s1");
    expect(doc.turns[0]!.blocks).toEqual(stopped.blocks);
    expect(doc.api).toEqual([earlier, earlierReply]);
    const denied = readSessionDocument({ mode: "code", turns: [{ ...stopped, blocks: [{ ...waiting.blocks[1], status: "denied" }] }] }, "s1");
    expect(denied.turns[0]!.blocks[0]).toMatchObject({ status: "denied", isError: false });
    expect(denied.turns[0]!.blocks[0]).not.toHaveProperty("result");
  });
});

describe("the page's place in its address", () => {
  it.each([
    ["", null],
    ["#session=" + codeBucket + "/s1", { bucket: codeBucket, id: "s1" }],
    ["#session=" + codeBucket + "/S1", null],
    ["#session=../x/s1", null],
    ["#session=" + codeBucket, null],
    ["#other=1&session=" + codeBucket + "/s1", { bucket: codeBucket, id: "s1" }],
  ])("%s", (hash, place) => {
    expect(placeOf(hash)).toEqual(place);
  });

  it("names the shown session once it is stored, in the bucket shown", () => {
    const state = appStore.getState();
    expect(placeHash({ ...state, session: makeDoc() })).toBe("");
    expect(placeHash({ ...state, session: makeDoc({ turns: [makeTurn()] }) })).toBe(`#session=${codeBucket}/s1`);
    expect(placeHash({ ...state, session: makeDoc({ mode: "chat", turns: [makeTurn()] }) })).toBe("");
  });

  it("follows the shown session from one stored chat to another of the same mode and project", () => {
    const location = { pathname: "/", search: "", hash: "" };
    const history = { state: null, replaceState: (_state: unknown, _title: string, url: string) => void (location.hash = url.slice(url.indexOf("#"))) };
    vi.stubGlobal("window", { location, history });
    try {
      keepPlace();
      appStore.setState({ session: makeDoc({ id: "a", turns: [makeTurn()] }) });
      expect(location.hash).toBe(`#session=${codeBucket}/a`);
      appStore.setState({ session: makeDoc({ id: "b", turns: [makeTurn()] }) });
      expect(location.hash).toBe(`#session=${codeBucket}/b`);
    } finally {
      stopKeepingPlace();
      vi.unstubAllGlobals();
    }
  });

  it("opens the session it names again, only in the bucket shown", async () => {
    host.current.on("session_load", (call) => call.reply({ mode: "code", turns: [{ id: "u1", prompt: "p", status: "running" }] }));
    await reopenPlace(`#session=${testPrefix}chat/s9`);
    expect(host.current.callsOf("session_load")).toEqual([]);
    await reopenPlace(`#session=${codeBucket}/s9`);
    expect(host.current.callsOf("session_load").map((call) => call.args)).toEqual([{ bucket: codeBucket, id: "s9" }]);
    expect(appStore.getState().session).toMatchObject({ id: "s9", turns: [{ status: "aborted" }] });
    // Stored as shown: stopped, with the reason.
    const saved = host.current.callsOf("session_save").map((call) => [call.args["id"], (call.args["data"] as { turns: { status: string }[] }).turns[0]!.status]);
    expect(saved).toEqual([["s9", "aborted"]]);
  });
});

describe("a restore cut short by the program's end", () => {
  it("is told to the store as a whole: each call says the total, what came before it, and whether it is the last", async () => {
    const saver = replacementSaver(`${testPrefix}chat`, () => undefined, 2001);
    for (let n = 0; n < 2001; n += 1) await saver.add(makeDoc({ id: `c${n}`, mode: "chat", turns: [makeTurn()] }));
    await saver.finish();
    expect(host.current.callsOf("sessions_restore").map((call) => [(call.args["sessions"] as unknown[]).length, call.args["whole"]])).toEqual([
      [1000, { total: 2001, done: 0, last: false }],
      [1000, { total: 2001, done: 1000, last: false }],
      [1, { total: 2001, done: 2000, last: true }],
    ]);
  });

  it("is told in a notice that stays until closed; the count is marked shown once drawn and goes only at the close", async () => {
    host.current.on("local_doc_read", (call) => call.reply(call.args["key"] === "restore-cut" ? { total: 2500, restored: 1000 } : null));
    host.current.on("local_doc_write", (call) => call.reply(null));
    vi.useFakeTimers();
    try {
      await tellCutRestore();
      vi.advanceTimersByTime(60_000);
    } finally {
      vi.useRealTimers();
    }
    const [notice] = appStore.getState().toasts;
    expect(appStore.getState().toasts.map((toast) => [toast.level, toast.text])).toEqual([
      ["warn", "The last restore of your chats was cut short: 1,000 of 2,500 chat(s) came back."],
    ]);
    const writes = () => host.current.callsOf("local_doc_write").map((call) => call.args);
    expect(writes()).toEqual([]);
    notice!.notice!.shown!();
    notice!.notice!.shown!();
    await vi.waitFor(() => expect(writes()).toEqual([{ key: "restore-cut", value: { total: 2500, restored: 1000, shown: true } }]));
    closeToast(notice!.id);
    expect(appStore.getState().toasts).toEqual([]);
    await vi.waitFor(() => expect(writes()).toHaveLength(2));
    expect(writes()[1]).toEqual({ key: "restore-cut", value: null });
  });

  it("writes the counts as the language groups them", async () => {
    inLanguage("tr");
    host.current.on("local_doc_read", (call) => call.reply({ total: 2500, restored: 1000 }));
    await tellCutRestore();
    expect(appStore.getState().toasts.map((toast) => toast.text)).toEqual([
      "Sohbetlerinin son geri yüklemesi yarıda kesildi: 2.500 sohbetten 1.000 tanesi geri geldi.",
    ]);
  });

  it.each([null, { total: 3 }, "x"])("says nothing for %j", async (stored) => {
    host.current.on("local_doc_read", (call) => call.reply(stored));
    await tellCutRestore();
    expect(appStore.getState().toasts).toEqual([]);
  });
});
