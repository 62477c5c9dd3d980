import { beforeEach, describe, expect, it, vi } from "vitest";

import { backupText, writeBackup } from "./chatBackup";
import { submit } from "../composer";
import {
  deleteAccount,
  chatsListed,
  deleteAllChats,
  downloadAccountData,
  downloadAllChats,
  exportConversation,
  localCounts,
  restoreFromBackup,
} from "./dataActions";
import { draftsWriteDelayMs, readDraftsDocument, setDraft } from "./drafts";
import { ApiError } from "../errors";
import { apiErrorText } from "../errorText";
import type { Persona } from "./localDocument";
import { replacementSaver, saveDocument } from "./saving";
import type { SessionDocument } from "./sessionDocument";
import { engineTestBed, makeDoc, makeTurn, testPrefix } from "../testing/sessionFixtures";
import { signOut } from "../signIn";
import { appStore } from "../store";
import { scriptStreams, textReply } from "../testing/streamFixtures";
import { testHost as host } from "../testing/testIpc";

vi.mock("../ipc", () => import("../testing/testIpc"));
vi.mock("../../i18n", () => import("../testing/keyTexts"));

const chatBucket = `${testPrefix}chat`;

/** The chat bucket as the store keeps it: id -> document, newest first. */
let stored: Map<string, SessionDocument>;

function fakeStore(): void {
  host.current
    .on("sessions_list", (call) =>
      call.reply(call.args["bucket"] === chatBucket ? [...stored.values()].map((doc) => ({ id: doc.id, title: doc.title, mode: "chat", externalId: doc.externalId })) : []),
    )
    .on("session_load", (call) => {
      const doc = stored.get(call.args["id"] as string);
      if (doc) call.reply(JSON.parse(JSON.stringify(doc)));
      else call.fail("Oturum bulunamadı.");
    })
    .on("session_save", (call) => {
      stored.set(call.args["id"] as string, call.args["data"] as SessionDocument);
      call.reply(null);
    })
    .on("sessions_restore", (call) => {
      for (const session of call.args["sessions"] as { id: string; data: SessionDocument }[]) stored.set(session.id, session.data);
      call.reply(null);
    })
    .on("session_delete", (call) => {
      stored.delete(call.args["id"] as string);
      call.reply(null);
    });
}

engineTestBed(host);

beforeEach(() => {
  stored = new Map();
  fakeStore();
  appStore.setState({ mode: "chat", session: makeDoc({ id: "shown", mode: "chat", turns: [] }) });
});

const agree = () => Promise.resolve(true);
const toasts = (): [string, string][] => appStore.getState().toasts.map((toast) => [toast.level, toast.text]);
const persona = (id: string): Persona => ({ id, name: id, description: "", instructions: "x", avatar: "A", createdAt: "2024-01-01T00:00:00.000Z", updatedAt: "2024-01-01T00:00:00.000Z" });

function chat(id: string, prompt: string, answer: string): SessionDocument {
  return makeDoc({ id, mode: "chat", title: prompt, turns: [makeTurn({ id: `u-${id}`, prompt, blocks: [{ type: "text", id: "x", text: answer }] })] });
}

/** The dialogs answer with `name` (saved) and hand back `text` (opened). */
function dialogs(answers: { save?: unknown; open?: unknown; openFails?: string }): { saved: () => string[] } {
  const saved: string[] = [];
  host.current.on("file_save_text", (call) => {
    saved.push(call.args["content"] as string);
    call.reply(answers.save ?? call.args["name"]);
  });
  host.current.on("file_open_text", (call) => (answers.openFails ? call.fail(answers.openFails) : call.reply(answers.open ?? null)));
  return { saved: () => saved };
}

describe("download, delete and restore", () => {
  it("gives back the same conversations after a download, a deletion of all chats and a restore", async () => {
    stored.set("a", chat("a", "first", "one"));
    stored.set("b", chat("b", "second", "two"));
    appStore.setState({ local: { personas: [persona("p1")], customInstructions: "Be brief." } });
    const files = dialogs({});
    expect(await downloadAllChats()).toMatch(/^sohbet-yedegi-\d{4}-\d{2}-\d{2}\.json$/);
    const backup = files.saved()[0]!;

    expect(await deleteAllChats()).toBe(2);
    expect(stored.size).toBe(0);
    expect(appStore.getState().local.personas).toHaveLength(1);

    appStore.setState({ local: { personas: [], customInstructions: null } });
    dialogs({ open: backup });
    const asked = vi.fn(() => Promise.resolve(true));
    expect(await restoreFromBackup(asked)).toEqual({ ok: true, conversations: 2, messages: 4, personas: 1, skipped: 0 });
    // Nothing stored matched: nobody was asked.
    expect(asked).not.toHaveBeenCalled();
    expect([...stored.keys()].sort()).toEqual(["a", "b"]);
    expect(stored.get("a")!.turns.map((turn) => [turn.prompt, turn.status])).toEqual([["first", "done"]]);
    expect(stored.get("a")!.api).toEqual([
      { role: "user", content: "first" },
      { role: "assistant", content: "one" },
    ]);
    expect(appStore.getState().local).toEqual({ personas: [persona("p1")], customInstructions: "Be brief." });

    // The same file again replaces what the first restore made, once the user agreed.
    dialogs({ open: backup });
    await restoreFromBackup(asked);
    expect(asked.mock.calls).toEqual([[2]]);
    expect(stored.size).toBe(2);
    expect(await localCounts()).toEqual({ conversations: 2, personas: 1 });
  });

  it("drops the drafts of the chats it deletes, from the drafts document too", async () => {
    let document: unknown = null;
    host.current.on("local_doc_write", (call) => {
      if (call.args["key"] === `${testPrefix}drafts`) document = call.args["value"];
      call.reply(null);
    });
    stored.set("a", chat("a", "first", "one"));
    appStore.setState({ session: stored.get("a")! });
    setDraft("a", "unsent");
    await vi.advanceTimersByTimeAsync(draftsWriteDelayMs);
    expect(Object.keys(readDraftsDocument(document))).toEqual(["a"]);
    expect(await deleteAllChats()).toBe(1);
    expect(appStore.getState().drafts).toEqual({});
    expect(readDraftsDocument(document)).toEqual({});
  });

  it("holds the restored chats in the list once the restore ends, without listing them again", async () => {
    stored.set("a", chat("a", "kept", "one"));
    appStore.setState({ sessions: [] });
    dialogs({ open: backupText(writeBackup([chat("b", "second", "two"), chat("c", "third", "three")], [], null, new Date())) });
    expect(await restoreFromBackup(agree)).toMatchObject({ ok: true, conversations: 2 });
    expect(host.current.callsOf("sessions_list")).toHaveLength(1);
    expect(appStore.getState().sessions.map((entry) => entry.id).sort()).toEqual(["b", "c"]);
  });

  it("restores a conversation whose id is no store id once, however often", async () => {
    const text = backupText({
      ...writeBackup([], [], null, new Date()),
      conversations: [{ id: "Foreign Id", title: "T", createdAt: "2024-01-01", updatedAt: "2024-01-01", pinnedAt: null, persona: null, messages: [] }],
    });
    dialogs({ open: text });
    await restoreFromBackup(agree);
    await restoreFromBackup(agree);
    expect([...stored.values()].map((doc) => doc.externalId)).toEqual(["Foreign Id"]);
  });

  it("asks once before the backup replaces stored chats, and saves and shows nothing when the user cancels", async () => {
    stored.set("a", chat("a", "newer", "kept"));
    stored.set("b", chat("b", "other", "kept"));
    const text = backupText(writeBackup([chat("a", "older", "restored"), chat("c", "new", "added")], [persona("p1")], "Hi.", new Date()));
    dialogs({ open: text });
    const asked = vi.fn(() => Promise.resolve(false));
    expect(await restoreFromBackup(asked)).toBeNull();
    expect(asked.mock.calls).toEqual([[1]]);
    expect(stored.get("a")!.turns.map((turn) => turn.prompt)).toEqual(["newer"]);
    expect(stored.has("c")).toBe(false);
    expect(host.current.callsOf("session_save")).toHaveLength(0);
    expect(host.current.callsOf("local_doc_write")).toHaveLength(0);
    expect(appStore.getState().local.personas).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["no file chosen", { open: null }, null],
    ["a refusal naming too_large", { openFails: "too_large" }, { ok: false, error: "too_large" }],
    ["a refusal naming not_json", { openFails: "not_json" }, { ok: false, error: "not_json" }],
    ["any other refusal", { openFails: "Okunamadı: Permission denied (os error 13)" }, { ok: false, error: "read" }],
    ["a file of another version", { open: JSON.stringify({ format: "chat-backup", version: 3 }) }, { ok: false, error: "invalid" }],
    ["text that is no JSON", { open: "{{" }, { ok: false, error: "not_json" }],
  ])("changes nothing after %s", async (_name, answers, result) => {
    stored.set("a", chat("a", "keep", "me"));
    dialogs(answers);
    expect(await restoreFromBackup(agree)).toEqual(result);
    expect(host.current.callsOf("session_save")).toHaveLength(0);
    expect(host.current.callsOf("sessions_restore")).toHaveLength(0);
    expect(host.current.callsOf("local_doc_write")).toHaveLength(0);
    expect(toasts()).toEqual([]);
  });

  it("stops at a failed save with \"read\"; what was saved stays", async () => {
    const text = backupText(writeBackup([chat("a", "one", "1"), chat("b", "two", "2")], [], null, new Date()));
    // The store saves the first chat of the call, then fails.
    host.current.on("sessions_restore", (call) => {
      const [first] = call.args["sessions"] as { id: string; data: SessionDocument }[];
      stored.set(first!.id, first!.data);
      call.fail("Yazılamadı: disk full");
    });
    dialogs({ open: text });
    expect(await restoreFromBackup(agree)).toEqual({ ok: false, error: "read" });
    expect([...stored.keys()]).toEqual(["a"]);
    expect(host.current.callsOf("local_doc_write")).toHaveLength(0);
  });

  it("saves a large backup in few calls: at most 1,000 chats each, and a call's text within the bridge's 64 MiB at 3 bytes a character", async () => {
    const many = Array.from({ length: 2_100 }, (_, i) => chat(`c${i}`, `prompt ${i}`, "answer"));
    dialogs({ open: backupText(writeBackup(many, [], null, new Date())) });
    expect(await restoreFromBackup(agree)).toMatchObject({ ok: true, conversations: 2_100 });
    const calls = host.current.callsOf("sessions_restore").map((call) => call.args["sessions"] as { id: string }[]);
    expect(calls.map((sessions) => sessions.length)).toEqual([1_000, 1_000, 100]);
    expect(calls.flat().map((session) => session.id)).toEqual(many.map((doc) => doc.id));
    expect(host.current.callsOf("session_save")).toHaveLength(0);
    expect(stored.size).toBe(2_100);

    // Long chats of 8 M characters: a call ends before the one that would pass the bridge's message.
    stored.clear();
    const long = "ş".repeat(30_000);
    const big = Array.from({ length: 3 }, (_, i) =>
      makeDoc({ id: `big${i}`, mode: "chat", turns: Array.from({ length: 270 }, (_, t) => makeTurn({ id: `u${t}`, prompt: long })) }),
    );
    const saver = replacementSaver(chatBucket, () => undefined);
    for (const doc of big) await saver.add(doc);
    await saver.finish();
    const sent = host.current.callsOf("sessions_restore").slice(3);
    expect(sent.map((call) => (call.args["sessions"] as unknown[]).length)).toEqual([2, 1]);
    for (const call of sent) expect(JSON.stringify({ id: 1, cmd: "sessions_restore", args: call.args }).length * 3).toBeLessThanOrEqual(64 * 1024 * 1024);
    expect([...stored.keys()]).toEqual(["big0", "big1", "big2"]);
  });

  it("stops a running chat that a restore replaces, and the run never saves its old state", async () => {
    const text = backupText(writeBackup([chat("shown", "restored", "new answer")], [], null, new Date()));
    const { held } = scriptStreams(host.current, "hold");
    host.current.on("api_abort", (call) => call.reply(null));
    const running = submit("old prompt");
    await vi.advanceTimersByTimeAsync(0);
    dialogs({ open: text });
    const restoring = restoreFromBackup(agree);
    await vi.advanceTimersByTimeAsync(8_000);
    await restoring;
    held[0]!.finish(...textReply("late"));
    await running;
    expect(stored.get("shown")!.turns.map((turn) => turn.prompt)).toEqual(["restored"]);
    expect(appStore.getState().session.turns.map((turn) => turn.prompt)).toEqual(["restored"]);
  });

  it.each([
    ["a backup saves no file and says why", async () => expect(await downloadAllChats()).toBeNull(), [["error", 'apiErrors.generic {"code":"Okunamadı: Input/output error (os error 5)"}']]],
    ["a restore saves nothing and fails with read", async () => expect(await restoreFromBackup(agree)).toEqual({ ok: false, error: "read" }), []],
    [
      "deleting all chats deletes nothing and says why, once",
      async () => expect(await deleteAllChats()).toBeNull(),
      [["error", `data.deleteAllUnlisted ${JSON.stringify({ reason: 'apiErrors.generic {"code":"Okunamadı: Input/output error (os error 5)"}' })}`]],
    ],
    [
      "the question before deleting all chats is not asked, and the error says why",
      async () => expect(await chatsListed()).toBe(false),
      [["error", `data.deleteAllUnlisted ${JSON.stringify({ reason: 'apiErrors.generic {"code":"Okunamadı: Input/output error (os error 5)"}' })}`]],
    ],
    [
      "the count of chats is the failure, not none",
      async () => expect(await localCounts()).toEqual({ listFailed: "Input/output error (os error 5)", personas: 0 }),
      [],
    ],
  ])("with the chat list unreadable, %s", async (_name, act, told) => {
    stored.set("a", chat("a", "kept", "one"));
    host.current.on("sessions_list", (call) => call.fail("Okunamadı: Input/output error (os error 5)"));
    dialogs({ open: backupText(writeBackup([chat("a", "older", "restored")], [], null, new Date())) });
    await act();
    expect(toasts()).toEqual(told);
    expect(host.current.callsOf("file_save_text")).toHaveLength(0);
    expect(host.current.callsOf("sessions_restore")).toHaveLength(0);
    expect(host.current.callsOf("session_delete")).toHaveLength(0);
    expect(stored.get("a")!.turns.map((turn) => turn.prompt)).toEqual(["kept"]);
  });

  it.each([
    ["a chat that cannot be read fails the backup, saying why", "Okunamadı: /home/user/.local/share/app.vexlo.desktop/sessions/u1a2b3c4d-chat/b.json: Permission denied (os error 13)", null],
    ["a chat deleted meanwhile is left out of it", "Oturum bulunamadı.", ["a", "c"]],
  ])("of the listed chats, %s", async (_name, refusal, backedUp) => {
    for (const id of ["a", "b", "c"]) stored.set(id, chat(id, `prompt ${id}`, "answer"));
    host.current.on("session_load", (call) =>
      call.args["id"] === "b" ? call.fail(refusal) : call.reply(JSON.parse(JSON.stringify(stored.get(call.args["id"] as string)))),
    );
    const files = dialogs({});
    const saved = await downloadAllChats();
    if (backedUp === null) {
      expect(saved).toBeNull();
      expect(files.saved()).toEqual([]);
      // The whole path, and the cause in the user's words.
      const path = "/home/user/.local/share/app.vexlo.desktop/sessions/u1a2b3c4d-chat/b.json";
      expect(toasts()).toEqual([["error", `toast.storeFailed.read ${JSON.stringify({ path, cause: "toast.readCauses.denied" })}`]]);
    } else {
      expect(saved).not.toBeNull();
      expect(toasts()).toEqual([]);
      const backup = JSON.parse(files.saved()[0]!) as { conversations: { id: string }[] };
      expect(backup.conversations.map((conversation) => conversation.id)).toEqual(backedUp);
    }
  });

  it("deletes nothing and answers 0 without a chat bucket, and tells the user about chats that stayed", async () => {
    appStore.setState({ user: null, settings: { ...appStore.getState().settings, lastUserId: null } });
    expect(await deleteAllChats()).toBe(0);
    appStore.setState({ user: { id: "user-1", email: "a@example.com" } });
    stored.set("a", chat("a", "x", "y"));
    stored.set("b", chat("b", "x", "y"));
    appStore.setState({ env: { os: "Linux", dataDir: "/d" } });
    host.current.on("session_delete", (call) =>
      call.args["id"] === "a" ? call.fail("Yazılamadı: /d/sessions/x/index.tmp: Read-only file system (os error 30)") : (stored.delete("b"), call.reply(null)),
    );
    expect(await deleteAllChats()).toBeNull();
    expect(toasts()).toEqual([["error", 'data.deleteAllFailed {"count":1,"folder":"/d","cause":"toast.saveCauses.readOnly"}']]);
  });
});

describe("exports and the account", () => {
  it("saves a chat without a title as conversation.md and says so", async () => {
    stored.set("a", { ...chat("a", "x", "y"), title: "" });
    const files = dialogs({ save: "conversation.md" });
    expect(await exportConversation("a", "md")).toBe("conversation.md");
    expect(host.current.callsOf("file_save_text")[0]!.args["name"]).toBe("conversation.md");
    expect(files.saved()[0]).toMatch(/^# \n\n_chatx\.exportedAt: /);
    expect(toasts()).toEqual([["success", 'chatx.exported {"file":"conversation.md"}']]);
  });

  it.each([
    ["that cannot be read saves nothing and says why", "Okunamadı: /data/a.json: Input/output error (os error 5)", [["error", 'toast.storeFailed.read {"path":"/data/a.json","cause":"Input/output error (os error 5)"}']]],
    ["deleted meanwhile saves nothing", "Oturum bulunamadı.", []],
  ])("an export of a chat %s", async (_name, refusal, told) => {
    host.current.on("session_load", (call) => call.fail(refusal));
    dialogs({});
    expect(await exportConversation("a", "json")).toBeNull();
    expect(host.current.callsOf("file_save_text")).toHaveLength(0);
    expect(toasts()).toEqual(told);
  });

  it("fails a download that the reader could not read back, with its code", async () => {
    const many = Array.from({ length: 5_001 }, (_, i) => makeTurn({ id: `u${i}`, blocks: [{ type: "text", id: "x", text: "a" }] }));
    stored.set("a", makeDoc({ id: "a", mode: "chat", turns: many }));
    dialogs({});
    expect(await downloadAllChats()).toBeNull();
    expect(host.current.callsOf("file_save_text")).toHaveLength(0);
    expect(toasts()).toEqual([["error", 'apiErrors.generic {"code":"backup_too_large"}']]);
  });

  it.each([
    ["null", null],
    ["a text", "<html>"],
  ])("opens no save dialog for account data answered 200 with %s", async (_name, body) => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body }));
    dialogs({});
    expect(await downloadAccountData()).toBeNull();
    expect(host.current.callsOf("file_save_text")).toHaveLength(0);
    expect(toasts()).toEqual([["error", 'apiErrors.generic {"code":"invalid_response"}']]);
  });

  it("saves the account data with two-space indentation", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body: { email: "a@example.com" } }));
    const files = dialogs({});
    expect(await downloadAccountData()).toMatch(/^account-export-\d{4}-\d{2}-\d{2}\.json$/);
    expect(files.saved()).toEqual(['{\n  "email": "a@example.com"\n}']);
  });

  it.each([
    [new ApiError("not_found", 404), "apiErrors.not_found"],
    [new ApiError("weekly_limit_reached", 429), 'apiErrors.generic {"code":"weekly_limit_reached"}'],
    [new ApiError("slow_down", 429), "apiErrors.rate_limited"],
    [new ApiError("upstream", 503), "apiErrors.service_unavailable"],
    [new ApiError("boom", 500), 'apiErrors.generic {"code":"boom"}'],
    ["Yazılamadı: " + "x".repeat(100), `apiErrors.generic {"code":"Yazılamadı: ${"x".repeat(68)}"}`],
  ])("words the failure %s", (error, text) => {
    expect(apiErrorText(error)).toBe(text);
  });

  it("after a deletion answered 204: drops the token, purges the user and signs out", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 204, body: null }));
    appStore.setState({ session: chat("shown", "x", "y") });
    expect(await deleteAccount("pw")).toBeNull();
    expect(host.current.callsOf("auth_logout")).toHaveLength(1);
    expect(host.current.callsOf("sessions_purge")[0]!.args).toEqual({ prefix: testPrefix });
    expect(host.current.callsOf("session_save")).toHaveLength(0);
    expect(appStore.getState().authed).toBe(false);
    expect(toasts()).toEqual([["success", "account.deleted"]]);
  });

  it("still signs out when the purge fails, and says so", async () => {
    host.current.on("api_call", (call) => call.reply({ status: 200, body: {} }));
    host.current.on("sessions_purge", (call) => call.fail("Silinemedi: busy"));
    await deleteAccount("pw");
    expect(appStore.getState().authed).toBe(false);
    expect(toasts()).toEqual([
      ["error", 'apiErrors.generic {"code":"disk"}'],
      ["success", "account.deleted"],
    ]);
  });

  const leaves = [
    ["deleting the account", () => deleteAccount("pw")],
    ["signing out with the local chats cleared", () => signOut()],
  ] as const;
  const sends = [
    ["a save", "session_save", () => void saveDocument(`${testPrefix}chat`, makeDoc({ id: "s1", turns: [makeTurn()] }))],
    [
      "a backup restore's call",
      "sessions_restore",
      () => {
        dialogs({ open: backupText(writeBackup([chat("r1", "restored", "answer")], [], null, new Date())) });
        void restoreFromBackup(agree);
      },
    ],
  ] as const;
  const waits = leaves.flatMap(([name, leave]) =>
    sends.flatMap(([sent, cmd, send]) => ["answers", "never answers"].map((answer) => [name, sent, answer, cmd, send, leave] as const)),
  );
  it.each(waits)("%s waits before the purge for %s already sent that %s, at most 30 s", async (_name, _sent, answer, cmd, send, leave) => {
    host.current.on("api_call", (call) => call.reply({ status: 204, body: null }));
    host.current.on("auth_logout", (call) => call.reply(true));
    host.current.on(cmd, () => undefined);
    const purges = (): number => host.current.callsOf("sessions_purge").length;
    send();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.current.callsOf(cmd)).toHaveLength(1);
    const leaving = leave();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.current.callsOf(cmd)).toHaveLength(1);
    expect(purges()).toBe(0);
    if (answer === "answers") {
      host.current.callsOf(cmd)[0]!.reply(null);
      await vi.advanceTimersByTimeAsync(0);
    } else {
      await vi.advanceTimersByTimeAsync(19_999);
      expect(purges()).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(purges()).toBe(1);
    await leaving;
    expect(appStore.getState().authed).toBe(false);
  });

  it("signing out waits for a restore's call sent after the wait began, the restore's next one", async () => {
    host.current.on("auth_logout", (call) => call.reply(true));
    host.current.on("sessions_restore", () => undefined);
    const many = Array.from({ length: 1_001 }, (_, i) => chat(`c${i}`, `prompt ${i}`, "answer"));
    dialogs({ open: backupText(writeBackup(many, [], null, new Date())) });
    const restoring = restoreFromBackup(agree);
    await vi.advanceTimersByTimeAsync(0);
    const leaving = signOut();
    await vi.advanceTimersByTimeAsync(1_000);
    host.current.callsOf("sessions_restore")[0]!.reply(null);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(host.current.callsOf("sessions_restore")).toHaveLength(2);
    expect(host.current.callsOf("sessions_purge")).toHaveLength(0);
    host.current.callsOf("sessions_restore")[1]!.reply(null);
    await restoring;
    await vi.advanceTimersByTimeAsync(0);
    expect(host.current.callsOf("sessions_purge")).toHaveLength(1);
    await leaving;
  });

  it("answers the text of a wrong password or a time-out and changes nothing", async () => {
    const cases: [unknown, string][] = [
      [{ status: 401, body: { error: { code: "invalid_credentials" } } }, "apiErrors.invalid_credentials"],
      [{ status: 0, body: { error: { code: "timeout" } } }, "apiErrors.timeout"],
    ];
    for (const [reply, text] of cases) {
      host.current.on("api_call", (call) => call.reply(reply));
      expect(await deleteAccount("bad")).toBe(text);
      expect(appStore.getState().authed).toBe(true);
      expect(host.current.callsOf("auth_logout")).toHaveLength(0);
      expect(host.current.callsOf("sessions_purge")).toHaveLength(0);
    }
  });
});
