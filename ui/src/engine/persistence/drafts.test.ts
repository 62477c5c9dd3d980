import { describe, expect, it, vi } from "vitest";

import {
  draftMaxChars,
  draftOf,
  draftsDocument,
  draftsMaxUnits,
  draftsWriteDelayMs,
  draftsWriteMaxDelayMs,
  loadDrafts,
  readDraftsDocument,
  setDraft,
} from "./drafts";
import type { JsonValue } from "../json";
import { flushAllSaves } from "./flushAll";
import { engineTestBed, makeDoc, makeTurn, testPrefix, testProject, testUser } from "../testing/sessionFixtures";
import { applySignedOut } from "../signedOut";
import { appStore } from "../store";
import { testHost as host } from "../testing/testIpc";

vi.mock("../ipc", () => import("../testing/testIpc"));
vi.mock("../../i18n", () => import("../testing/keyTexts"));

engineTestBed(host);

const key = `${testPrefix}drafts`;
const codeBucket = testPrefix + testProject.key;

/** The drafts document as the store keeps it, written through `local_doc_write`. */
function keepDocument(start: JsonValue = null): { value: () => JsonValue } {
  let value = start;
  host.current.on("local_doc_read", (call) => call.reply(call.args["key"] === key ? value : null));
  host.current.on("local_doc_write", (call) => {
    if (call.args["key"] === key) value = call.args["value"] as JsonValue;
    call.reply(null);
  });
  return { value: () => value };
}

/** The texts per session of the stored document. */
function storedTexts(value: JsonValue): Record<string, string> {
  return Object.fromEntries(Object.entries(readDraftsDocument(value)).map(([id, draft]) => [id, draft.text]));
}

/** A new page of the same user: nothing in memory, a new empty session shown. */
function newPage(sessions: string[] = []): void {
  appStore.setState({
    drafts: {},
    session: makeDoc({ id: "fresh-page" }),
    sessions: sessions.map((id) => ({ id, title: id, mode: "code", createdAt: 1, updatedAt: 1, turnCount: 1, pinnedAt: null, personaAvatar: null })),
  });
}

describe("the drafts document", () => {
  it("is written a moment after typing stops, and gives each chat its draft back on a new page", async () => {
    const store = keepDocument();
    appStore.setState({ session: makeDoc({ id: "s1", turns: [makeTurn()] }) });
    setDraft("s1", "half a tho");
    await vi.advanceTimersByTimeAsync(draftsWriteDelayMs - 100);
    setDraft("s1", "half a thought");
    await vi.advanceTimersByTimeAsync(draftsWriteDelayMs - 1);
    expect(host.current.callsOf("local_doc_write")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.current.callsOf("local_doc_write").map((call) => call.args["key"])).toEqual([key]);
    expect(storedTexts(store.value())).toEqual({ s1: "half a thought" });

    newPage(["s1"]);
    await loadDrafts();
    expect(draftOf(appStore.getState(), "s1")).toBe("half a thought");
    // A listed chat is never shown empty in place of the stored one.
    expect(appStore.getState().session.id).toBe("fresh-page");

    // Sending empties it, in the document too.
    setDraft("s1", "");
    await vi.advanceTimersByTimeAsync(draftsWriteDelayMs);
    expect(storedTexts(store.value())).toEqual({});
  });

  it("is written at least every few seconds while the typing never pauses", async () => {
    keepDocument();
    appStore.setState({ session: makeDoc({ id: "s1", turns: [makeTurn()] }) });
    for (let ms = 0; ms < draftsWriteMaxDelayMs; ms += draftsWriteDelayMs / 2) {
      setDraft("s1", `typing ${ms}`);
      await vi.advanceTimersByTimeAsync(draftsWriteDelayMs / 2);
    }
    expect(host.current.callsOf("local_doc_write")).toHaveLength(1);
  });

  it("gives the draft of a new chat, never stored, back in the new chat of its bucket", async () => {
    const store = keepDocument();
    appStore.setState({ session: makeDoc({ id: "n1" }) });
    setDraft("n1", "a new question");
    await vi.advanceTimersByTimeAsync(draftsWriteDelayMs);
    expect(readDraftsDocument(store.value())["n1"]).toMatchObject({ bucket: codeBucket, fresh: true });

    newPage();
    await loadDrafts();
    expect(appStore.getState().session).toMatchObject({ id: "n1", turns: [] });
    expect(draftOf(appStore.getState(), "n1")).toBe("a new question");

    // Once listed (stored), it is never shown as an empty new chat in place of the stored one.
    newPage(["n1"]);
    await loadDrafts();
    expect(appStore.getState().session.id).toBe("fresh-page");

    // In another bucket it stays where it was typed.
    newPage();
    appStore.setState({ mode: "chat", session: makeDoc({ id: "c9", mode: "chat" }) });
    await loadDrafts();
    expect(appStore.getState().session.id).toBe("c9");
  });

  it("is written when the page goes, and never after a sign-out", async () => {
    const store = keepDocument();
    appStore.setState({ session: makeDoc({ id: "s1", turns: [makeTurn()] }) });
    host.current.on("session_save", (call) => call.reply(null));
    setDraft("s1", "kept at the quit");
    await flushAllSaves();
    expect(storedTexts(store.value())).toEqual({ s1: "kept at the quit" });

    // The drafts of the user signed out (and perhaps purged) are never written back, under the last user's key either.
    appStore.setState({ settings: { ...appStore.getState().settings, lastUserId: testUser.id } });
    setDraft("s1", "typed as the user signs out");
    applySignedOut();
    await vi.advanceTimersByTimeAsync(draftsWriteMaxDelayMs);
    expect(storedTexts(store.value())).toEqual({ s1: "kept at the quit" });
  });

  it("reads only what a drafts document can hold, and keeps within its bound", () => {
    const long = "y".repeat(draftMaxChars + 10);
    expect(
      storedTexts({
        drafts: [
          { session: "ok", text: "kept", at: 1 },
          { session: "../x", text: "bad id", at: 1 },
          { session: "empty", text: "", at: 1 },
          { session: "long", text: long, at: 1 },
          "not an entry",
          { session: "ok", text: "older", at: 0 },
        ],
      }),
    ).toEqual({ ok: "kept", long: "y".repeat(draftMaxChars) });
    for (const value of [null, [], "x", { drafts: {} }]) expect(readDraftsDocument(value)).toEqual({});

    // Thirty drafts of the most each (3 M characters): the newest that fit are kept, and of new chats only the latest per bucket.
    const most = "ğ".repeat(draftMaxChars);
    const many = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`s${i}`, { text: most, bucket: "b", fresh: false, at: i }]));
    const doc = draftsDocument({ ...many, n1: { text: "a", bucket: "b", fresh: true, at: 1 }, n2: { text: "b", bucket: "b", fresh: true, at: 2 } });
    expect(JSON.stringify(doc).length).toBeLessThanOrEqual(draftsMaxUnits);
    const kept = Object.keys(readDraftsDocument(doc));
    expect(kept).toContain("s29");
    expect(kept).not.toContain("s0");
    expect(kept).toContain("n2");
    expect(kept).not.toContain("n1");
  });
});
