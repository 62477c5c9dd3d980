import { describe, expect, it } from "vitest";

import {
  BackupTooLargeError,
  backupText,
  conversationOf,
  mergePersonas,
  readBackup,
  sessionOf,
  writeBackup,
  type BackupConversation,
  type BackupMessage,
} from "./chatBackup";
import { exportName, jsonExportOf, markdownOf, type MarkdownLabels } from "./conversationExport";
import type { Persona } from "./localDocument";
import { makeDoc, makeTurn } from "../testing/sessionFixtures";
import type { SessionDocument } from "./sessionDocument";
import type { Turn } from "../turn";

const time = "2024-05-01T10:00:00.000Z";
const now = new Date(time);

const persona = (id: string, fields: Partial<Persona> = {}): Persona => ({
  id,
  name: `Name ${id}`,
  description: "",
  instructions: "Be kind.",
  avatar: "N",
  createdAt: time,
  updatedAt: time,
  ...fields,
});

const message = (id: string, role: "user" | "assistant", content: string, fields: Partial<BackupMessage> = {}): BackupMessage => ({
  id,
  role,
  content,
  status: "complete",
  createdAt: time,
  ...fields,
});

const conversation = (id: string, messages: BackupMessage[], fields: Partial<BackupConversation> = {}): BackupConversation => ({
  id,
  title: `Chat ${id}`,
  createdAt: time,
  updatedAt: time,
  pinnedAt: null,
  persona: null,
  messages,
  ...fields,
});

function file(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    format: "chat-backup",
    version: 2,
    exportedAt: time,
    conversations: [conversation("c1", [message("m1", "user", "hi"), message("m2", "assistant", "hello")])],
    personas: [],
    settings: { customInstructions: null },
    ...fields,
  };
}

const read = (value: unknown) => readBackup(typeof value === "string" ? value : JSON.stringify(value));

function chat(id: string, turns: Turn[], fields: Partial<SessionDocument> = {}): SessionDocument {
  return makeDoc({ id, mode: "chat", title: `Chat ${id}`, turns, ...fields });
}

const textBlock = (text: string) => ({ type: "text" as const, id: "x1", text });

describe("reading a backup", () => {
  it.each([
    ["a file over the limit", "x".repeat(104_857_601), "too_large"],
    ["a syntax error", "{", "not_json"],
    ["version 3", file({ version: 3 }), "invalid"],
    ["another format", file({ format: "chat-export" }), "invalid"],
    ["an array root", [file()], "invalid"],
    ["a message of another role", file({ conversations: [conversation("c", [message("m", "tool" as "user", "x")])] }), "invalid"],
    ["a time the date parser refuses", file({ exportedAt: "yesterday" }), "invalid"],
    ["a conversation id over 100 characters", file({ conversations: [conversation("c".repeat(101), [])] }), "invalid"],
    ["a persona of another kind", file({ conversations: [conversation("c", [], { persona: { kind: "x" } as never })] }), "invalid"],
    ["a blank character name", file({ personas: [persona("p1", { name: "  " })] }), "invalid"],
    ["custom instructions over 1,500", file({ settings: { customInstructions: "x".repeat(1_501) } }), "invalid"],
  ])("refuses %s", (_name, value, error) => {
    expect(read(value)).toEqual({ ok: false, error });
  });

  it("reads absent personas and settings as none, and only nulls the values that merely read as null", () => {
    const result = read(
      file({
        personas: undefined,
        settings: undefined,
        conversations: [
          conversation("c", [
            message("m1", "assistant", "a", { status: "pending" as "complete", reasoningMs: 1.5, reasoning: 7 as unknown as string }),
          ]),
        ],
      }),
    );
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.backup.personas).toEqual([]);
    expect(result.backup.settings).toEqual({ customInstructions: null });
    expect(result.backup.conversations[0]!.messages[0]).toMatchObject({ status: "complete", reasoning: null, reasoningMs: null, finish: null });
  });

  it("keeps the first of two conversations or messages with one id, and cleans titles", () => {
    const result = read(
      file({
        conversations: [
          conversation("same", [message("m", "user", "first"), message("m", "user", "again")], { title: "  a \n\t b  " }),
          conversation("same", [], { title: "second" }),
          conversation("other", [], { title: " \n " }),
        ],
      }),
    );
    if (!result.ok) throw new Error(result.error);
    expect(result.backup.conversations.map((entry) => [entry.title, entry.messages.map((m) => m.content)])).toEqual([
      ["a b", ["first"]],
      ["…", []],
    ]);
  });

  it("cuts an over-long message and title at a character boundary instead of refusing an older file", () => {
    const long = `${"a".repeat(255_999)}\u{1F600}${"b".repeat(44_000)}`;
    const result = read(file({ version: 1, conversations: [conversation("c", [message("m", "user", long)], { title: "t".repeat(600) })] }));
    if (!result.ok) throw new Error(result.error);
    const restored = result.backup.conversations[0]!;
    expect(restored.messages[0]!.content).toBe("a".repeat(255_999));
    expect(restored.title).toHaveLength(120);
  });

  it("reads characters by the rules of a saved character", () => {
    const result = read(
      file({ personas: [persona("p1", { name: "  Ada  ", description: "  kind  ", instructions: " Hi ", avatar: "<b>" })] }),
    );
    if (!result.ok) throw new Error(result.error);
    expect(result.backup.personas).toEqual([persona("p1", { name: "Ada", description: "kind", instructions: "Hi", avatar: "A" })]);
  });
});

describe("writing a backup", () => {
  it("writes chats with turns, in order, with every member in the format's order", () => {
    const turn = makeTurn({
      id: "u1",
      prompt: "Question",
      startedAt: Date.parse(time),
      endedAt: Date.parse(time) + 1_000,
      status: "length",
      blocks: [{ type: "reasoning", id: "r1", text: "", startedAt: 0, ms: 2_000 }, textBlock("Answer")],
    });
    const backup = writeBackup(
      [chat("b", [turn]), chat("empty", []), makeDoc({ id: "code", turns: [turn] }), chat("a", [turn], { pinnedAt: 5 })],
      [persona("p1"), persona("blank", { name: " " }), persona("noid", { id: "" })],
      "Use tabs.",
      now,
    );
    expect(backup.conversations.map((entry) => entry.id)).toEqual(["b", "a"]);
    expect(backup.personas.map((entry) => entry.id)).toEqual(["p1"]);
    const text = backupText(backup);
    expect(text.startsWith('{\n  "format": "chat-backup",\n  "version": 2,\n  "exportedAt": "2024-05-01T10:00:00.000Z"')).toBe(true);
    expect(Object.keys(backup.conversations[1]!)).toEqual(["id", "title", "createdAt", "updatedAt", "pinnedAt", "persona", "messages"]);
    expect(backup.conversations[1]!.pinnedAt).toBe("1970-01-01T00:00:00.005Z");
    const [user, assistant] = backup.conversations[0]!.messages;
    expect(user).toEqual({ id: "u1-u", role: "user", content: "Question", status: "complete", createdAt: time });
    expect(Object.keys(assistant!)).toEqual(["id", "role", "content", "status", "finish", "reasoning", "reasoningMs", "createdAt"]);
    expect(assistant).toMatchObject({ id: "u1-a", finish: "length", reasoning: null, reasoningMs: 2_000, createdAt: "2024-05-01T10:00:01.000Z" });
  });

  it.each([
    ["a done turn without an answer", { status: "done" as const, blocks: [] }, undefined],
    ["a running turn without an answer", { status: "running" as const, blocks: [] }, undefined],
    ["a stopped turn", { status: "aborted" as const, blocks: [] }, { status: "aborted", finish: null, content: "" }],
    ["a failed turn", { status: "error" as const, blocks: [textBlock("half")] }, { status: "error", finish: null, content: "half" }],
  ])("answers %s as it should", (_name, fields, expected) => {
    const messages = conversationOf(chat("c", [makeTurn({ id: "u1", ...fields })])).messages;
    expect(messages[1]).toEqual(expected === undefined ? undefined : expect.objectContaining(expected));
  });

  it("writes times without an ISO form as the epoch's zero time, and leaves compaction turns out", () => {
    const doc = chat("c", [makeTurn({ startedAt: 9e15, endedAt: Number.NaN, blocks: [textBlock("x")] }), makeTurn({ kind: "compact" })]);
    const written = conversationOf({ ...doc, createdAt: -9e15 });
    expect(written.createdAt).toBe("1970-01-01T00:00:00.000Z");
    expect(written.messages.map((entry) => entry.createdAt)).toEqual(["1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"]);
    expect(conversationOf(chat("c", [makeTurn({ kind: "compact" })])).messages).toEqual([]);
  });

  it("refuses to write what the reader would refuse for its size", () => {
    const many = Array.from({ length: 5_001 }, (_, i) => makeTurn({ id: `u${i}`, blocks: [textBlock("a")] }));
    expect(() => writeBackup([chat("c", many)], [], null, now)).toThrow(BackupTooLargeError);
    expect(() => writeBackup([chat("c", many.slice(0, 5_000))], [], null, now)).not.toThrow();
  });

  it("gives back a chat with a 300,000-character message, cut to 256,000", () => {
    const long = "é".repeat(300_000);
    const doc = chat("c", [makeTurn({ id: "u1", prompt: long, blocks: [textBlock(long)], status: "done" })], {
      persona: { kind: "builtin", key: "editor", name: "Editor", avatar: "E" },
    });
    const result = readBackup(backupText(writeBackup([doc], [], null, now)));
    if (!result.ok) throw new Error(result.error);
    const back = sessionOf(result.backup.conversations[0]!, null, true);
    expect(back.turns[0]!.prompt).toBe("é".repeat(256_000));
    expect(back.api.map((entry) => entry.content.length)).toEqual([256_000, 256_000]);
    expect(back.persona).toEqual(doc.persona);
  });
});

describe("restoring a conversation", () => {
  it("makes two turns of a user message, a user message and an answer", () => {
    const doc = sessionOf(
      conversation("c-1", [message("a", "user", "one"), message("b", "user", "two"), message("c", "assistant", "answer", { reasoningMs: 300 })]),
      null,
      true,
    );
    expect(doc.turns.map((turn) => [turn.prompt, turn.status, turn.blocks.map((block) => block.type), turn.ids])).toEqual([
      ["one", "aborted", [], { user: "a" }],
      ["two", "done", ["reasoning", "text"], { user: "b", assistant: "c" }],
    ]);
    expect(doc.api).toEqual([
      { role: "user", content: "two" },
      { role: "assistant", content: "answer" },
    ]);
    expect([doc.id, doc.externalId, doc.mode]).toEqual(["c-1", undefined, "chat"]);
  });

  it("keeps the backup's id as externalId when it is no store id, so a restore finds it again", () => {
    const doc = sessionOf(conversation("Not A Store Id", []), null, false);
    expect(doc.id).toMatch(/^[0-9a-f]{16}$/);
    expect(doc.externalId).toBe("Not A Store Id");
    expect(sessionOf(conversation("Not A Store Id", []), "local1", false).id).toBe("local1");
  });

  it("writes back the ids it was restored from", () => {
    const original = conversation("c", [message("q1", "user", "hi"), message("a1", "assistant", "hello", { finish: "stop" })]);
    expect(conversationOf(sessionOf(original, null, true)).messages.map((entry) => entry.id)).toEqual(["q1", "a1"]);
  });
});

describe("merging characters", () => {
  it("adds until 30, then skips; a known id replaces even at 30", () => {
    const local = Array.from({ length: 28 }, (_, i) => persona(`l${i}`));
    const merged = mergePersonas(local, ["n1", "n2", "n3", "n4", "n5"].map((id) => persona(id)));
    expect([merged.list.length, merged.added, merged.skipped]).toEqual([30, 2, 3]);
    const full = mergePersonas(merged.list, [persona("l3", { name: "Changed" })]);
    expect([full.added, full.skipped, full.list[3]!.name]).toEqual([1, 0, "Changed"]);
  });
});

describe("conversation exports", () => {
  it.each([
    ["Çalışma planı: Q3 / 2024", "md", "calisma-plani-q3-2024.md"],
    ["?!…", "json", "conversation.json"],
    ["", "md", "conversation.md"],
    [`${"a".repeat(59)} b`, "md", `${"a".repeat(59)}.md`],
  ])("names %j", (title, extension, name) => {
    expect(exportName(title, extension as "md" | "json")).toBe(name);
  });

  const labels: MarkdownLabels = {
    user: "You",
    exportedAt: "Exported at",
    character: "Character",
    stopped: "stopped",
    failed: "failed",
    thinking: "Thinking",
    seconds: "{seconds} seconds",
  };

  it("writes Markdown with the thinking line, its rounded seconds and the quoted reasoning", () => {
    const text = markdownOf(
      conversation(
        "c",
        [
          message("1", "user", "Hi"),
          message("2", "assistant", "Hello", { reasoning: "a\r\n\rb", reasoningMs: 2_600 }),
          message("3", "assistant", "", { reasoning: null, reasoningMs: 400, status: "aborted" }),
        ],
        { title: "Line\nbreak", persona: { kind: "builtin", key: "editor", name: "Editor", avatar: "E" } },
      ),
      labels,
      now,
    );
    expect(text).toBe(
      [
        "# Line break",
        "",
        `_Exported at: ${time}_`,
        "",
        "_Character: Editor_",
        "",
        "## You",
        "",
        `<sub>${time}</sub>`,
        "",
        "Hi",
        "",
        "## Vexlo",
        "",
        `<sub>${time}</sub>`,
        "",
        "> **Thinking · 3 seconds**",
        ">",
        "> a",
        ">",
        "> b",
        "",
        "Hello",
        "",
        "## Vexlo",
        "",
        `<sub>${time}</sub>`,
        "",
        "> **Thinking · 1 seconds**",
        "",
        "",
        "",
        "_(stopped)_",
        "",
      ].join("\n"),
    );
  });

  it("exports JSON with reasoning only on answers that have it", () => {
    const exported = jsonExportOf(conversation("c", [message("1", "user", "Hi"), message("2", "assistant", "Yo", { reasoning: "hm", reasoningMs: null })]), now);
    expect(exported).toEqual({
      exportedAt: time,
      conversation: {
        id: "c",
        title: "Chat c",
        persona: null,
        createdAt: time,
        updatedAt: time,
        messages: [
          { role: "user", author: "user", content: "Hi", status: "complete", createdAt: time },
          { role: "assistant", author: "Vexlo", content: "Yo", reasoning: "hm", reasoningMs: null, status: "complete", createdAt: time },
        ],
      },
    });
  });
});
