import { describe, expect, it } from "vitest";

import { bucketPrefixOf, currentBucket } from "./buckets";
import {
  checkPersonaForm,
  defaultAvatar,
  personaForRequest,
  PersonaLimitError,
  putPersona,
  readLocalDocument,
  validAvatar,
  type Persona,
} from "./localDocument";
import { listOrder, metaOf, promptTitle, readSessionDocument, readSessionList, type SessionMeta } from "./sessionDocument";
import { defaultSettings, readSettings } from "./settingsDocument";
import { makeDoc } from "../testing/sessionFixtures";
import { initialAppState } from "../store";

describe("settings read back", () => {
  const en = ["en-US"];
  it.each([
    ["no document", null, {}],
    ["a language without langExplicit", { lang: "tr" }, { lang: "en", langExplicit: false }],
    ["an explicit language", { lang: "tr", langExplicit: true }, { lang: "tr", langExplicit: true }],
    ["an unknown theme", { theme: "blue" }, { theme: "dark" }],
    ["a zero update time", { updateCheckedAt: 0 }, { updateCheckedAt: null }],
    ["a negative update time", { updateCheckedAt: -5 }, { updateCheckedAt: null }],
    ["mistyped flags", { showThinking: "no", panelOpen: 0, sidebarCollapsed: true }, { sidebarCollapsed: true }],
    ["a last user and mode", { lastUserId: "u9", lastMode: "chat", defaultMode: "plan" }, { lastUserId: "u9", lastMode: "chat", defaultMode: "plan" }],
  ])("%s", (_name, stored, changed) => {
    expect(readSettings(stored, en)).toEqual({ ...defaultSettings(en), ...changed });
  });

  it("takes the platform language", () => {
    expect(readSettings(null, ["tr-TR", "en"]).lang).toBe("tr");
    expect(readSettings(null, ["TR"]).lang).toBe("tr");
    expect(readSettings(null, ["trk"]).lang).toBe("en");
  });

  it("cleans the recent projects and keeps the first 12", () => {
    const stored = [
      { path: "/a", lastOpened: "x" },
      { name: "no path" },
      "not an object",
      { path: "/b", name: 7, lastOpened: 0 },
      ...Array.from({ length: 15 }, (_, i) => ({ path: `/p${i}`, name: `p${i}`, lastOpened: i + 1 })),
    ];
    const recent = readSettings({ recentProjects: stored }, ["en"]).recentProjects;
    expect(recent).toHaveLength(12);
    expect(recent.slice(0, 3)).toEqual([
      { path: "/a", name: "/a", lastOpened: 0 },
      { path: "/b", name: "7", lastOpened: 0 },
      { path: "/p0", name: "p0", lastOpened: 1 },
    ]);
  });
});

describe("characters", () => {
  it.each([
    ["AB", true],
    ["42", true],
    ["ç", true],
    ["\u{1F44D}\u{1F3FD}", true],
    ["\u{1F9D1}\u200D\u{1F4BB}", true],
    // A flag (two regional indicators), a keycap and a tag-sequence flag are single emoji too.
    ["\u{1F1F9}\u{1F1F7}", true],
    ["1\uFE0F\u20E3", true],
    ["#\u20E3", true],
    ["\u{1F3F4}\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}", true],
    ["\u{1F1F9}\u{1F1F7}\u{1F1FA}\u{1F1F8}", false],
    ["\u{1F1F9}", false],
    ["12\u20E3", false],
    ["abc", false],
    ["a\u{1F600}", false],
    ["\u{1F600}\u{1F600}", false],
    ["a b", false],
    ["a&", false],
    ["  ", false],
    ["<", false],
  ])("avatar %j valid: %s", (avatar, valid) => {
    expect(validAvatar(avatar)).toBe(valid);
  });

  it("makes the default avatar from the name's first letter, by the Turkish rules", () => {
    expect(defaultAvatar("  ivy")).toBe("İ");
    expect(defaultAvatar("\u{1F600}x")).toBe("\u{1F600}");
    expect(defaultAvatar(" ")).toBe("?");
  });

  it("checks the persona form", () => {
    expect(checkPersonaForm({ name: " ", description: "d".repeat(201), instructions: "", avatar: "abc" })).toEqual({
      name: "required",
      description: "tooLong",
      instructions: "required",
      avatar: "avatarInvalid",
    });
    expect(checkPersonaForm({ name: "n".repeat(61), description: "", instructions: "i".repeat(2_001), avatar: "" })).toEqual({
      name: "tooLong",
      instructions: "tooLong",
    });
    expect(checkPersonaForm({ name: " Ann ", description: "", instructions: "Be kind.", avatar: "" })).toEqual({});
  });

  it("puts at most 30 personas, but an edit always succeeds", () => {
    const now = new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6));
    let list: Persona[] = [];
    for (let i = 0; i < 30; i += 1) list = putPersona(list, { name: `n${i}`, description: "", instructions: "x", avatar: "" }, now).list;
    expect(() => putPersona(list, { name: "new", description: "", instructions: "x", avatar: "" }, now)).toThrow(PersonaLimitError);
    const later = new Date(now.getTime() + 1_000);
    const edited = putPersona(list, { id: list[3]!.id, name: "  ivy  ", description: " d ", instructions: " y ", avatar: "abc" }, later);
    expect(edited.list).toHaveLength(30);
    expect(edited.list[3]).toEqual({
      id: list[3]!.id,
      name: "ivy",
      description: "d",
      instructions: "y",
      avatar: "İ",
      createdAt: "2024-01-02T03:04:05.006Z",
      updatedAt: "2024-01-02T03:04:06.006Z",
    });
    expect(list[0]!.id).toMatch(/^p[0-9a-f]{16}$/);
  });

  it("reads a stored local document member by member", () => {
    const doc = readLocalDocument({
      personas: [
        { id: "p1", name: "Ann", instructions: "i", avatar: "no way", description: 5 },
        { id: "p2", name: "Bob" },
        7,
        { id: "x".repeat(150), name: "n".repeat(70), instructions: "i".repeat(2_500), avatar: " \u{1F600} ", createdAt: "t" },
      ],
      customInstructions: " ".repeat(3) + "c".repeat(2_000),
    });
    expect(doc.personas).toHaveLength(2);
    expect(doc.personas[0]).toMatchObject({ avatar: "A", description: "", createdAt: "1970-01-01T00:00:00.000Z" });
    expect(doc.personas[1]).toMatchObject({ avatar: "\u{1F600}", createdAt: "t" });
    expect([doc.personas[1]!.id.length, doc.personas[1]!.name.length, doc.personas[1]!.instructions.length]).toEqual([100, 60, 2_000]);
    expect(doc.customInstructions).toBe(" ".repeat(3) + "c".repeat(1_497));
    expect(readLocalDocument([1])).toEqual({ personas: [], customInstructions: null });
    expect(readLocalDocument({ customInstructions: "   " }).customInstructions).toBeNull();
  });

  it("names the character of a request, nothing for a deleted one", () => {
    const ann: Persona = { id: "p1", name: "Ann", description: "", instructions: "Be Ann.", avatar: "A", createdAt: "", updatedAt: "" };
    expect(personaForRequest({ kind: "builtin", key: "storyteller", name: "x", avatar: "x" }, [])).toEqual({ builtin: "storyteller" });
    expect(personaForRequest({ kind: "builtin", key: "pirate", name: "x", avatar: "x" }, [])).toBeUndefined();
    expect(personaForRequest({ kind: "user", id: "p1", name: "x", avatar: "x" }, [ann])).toEqual({ name: "Ann", instructions: "Be Ann." });
    expect(personaForRequest({ kind: "user", id: "p1", name: "x", avatar: "x" }, [])).toBeUndefined();
    expect(personaForRequest(null, [ann])).toBeUndefined();
  });
});

describe("session documents", () => {
  const word = (n: number): string => "a".repeat(n);
  it.each([
    ["  hello   big\nworld ", "hello big world"],
    ["   ", "…"],
    [word(55) + " " + word(44), word(55) + "…"],
    [word(100), word(60) + "…"],
    [word(20) + " " + word(79), word(20) + " " + word(39) + "…"],
    [word(60), word(60)],
    // A cut that would split a surrogate pair moves back before it.
    [word(59) + "\u{1F600}" + word(40), word(59) + "…"],
    [word(58) + "\u{1F600}" + word(40), word(58) + "\u{1F600}…"],
  ])("title of %j", (prompt, title) => {
    expect(promptTitle(prompt)).toBe(title);
  });

  it("builds the list entry", () => {
    expect(metaOf(makeDoc({ title: "t", turns: [] }))).toEqual({
      id: "s1",
      title: "t",
      mode: "code",
      createdAt: 1,
      updatedAt: 1,
      turnCount: 0,
      pinnedAt: null,
      personaAvatar: null,
    });
    const meta = metaOf(makeDoc({ externalId: "ext", pinnedAt: 5, persona: { kind: "user", id: "p", name: "n", avatar: "N" } }));
    expect(meta).toMatchObject({ externalId: "ext", pinnedAt: 5, personaAvatar: "N" });
  });

  it("orders pinned sessions first, the latest pin first, then the latest update", () => {
    const now = 1_700_000_000_000;
    const entry = (id: string, updatedAt: number, pinnedAt: number | null): SessionMeta => ({
      id, title: "", mode: "code", createdAt: 0, updatedAt, turnCount: 1, pinnedAt, personaAvatar: null,
    });
    const ordered = listOrder([
      entry("recent", now - 60_000, null),
      entry("day", now - 1e8, now - 86_400_000),
      entry("tie-a", 5, null),
      entry("hour", now - 1e8, now - 3_600_000),
      entry("tie-b", 5, null),
    ]);
    expect(ordered.map((e) => e.id)).toEqual(["hour", "day", "recent", "tie-a", "tie-b"]);
  });

  it("cleans list entries", () => {
    expect(
      readSessionList([{ title: "no id" }, { id: "a", mode: "chat", title: 3, pinnedAt: "x", externalId: 5, personaAvatar: "A" }, 9]),
    ).toEqual([{ id: "a", title: "", mode: "chat", createdAt: 0, updatedAt: 0, turnCount: 0, pinnedAt: null, personaAvatar: "A" }]);
    expect(readSessionList({ x: 1 })).toEqual([]);
  });

  it("keeps when a stored tool call began to run, and reads older calls without it", () => {
    const doc = readSessionDocument(
      {
        turns: [
          {
            id: "u1",
            status: "done",
            blocks: [
              { type: "tool", id: "c1", name: "edit_file", status: "done", startedAt: 1, runStartedAt: 50, endedAt: 60 },
              { type: "tool", id: "c2", name: "edit_file", status: "done", startedAt: 1, endedAt: 60 },
              { type: "tool", id: "c3", name: "edit_file", status: "done", startedAt: 1, runStartedAt: "soon", endedAt: 60 },
            ],
          },
        ],
      },
      "s1",
      1,
    );
    expect(doc.turns[0]!.blocks.map((block) => (block.type === "tool" ? block.runStartedAt ?? null : "?"))).toEqual([50, null, null]);
  });

  it("reads a damaged document without losing what it can use", () => {
    const doc = readSessionDocument(
      {
        id: "other",
        mode: "chat",
        title: 5,
        createdAt: "x",
        futureMember: { kept: true },
        turns: [
          "not a turn",
          {
            id: "u1",
            status: "running",
            prompt: 4,
            blocks: [
              null,
              { type: "tool", id: "c1", name: "run_command", status: "running" },
              { type: "tool", id: "c2", status: "denied", result: "no" },
              { type: "reasoning", text: "hm", futureBlockMember: 1 },
              { type: "mystery" },
            ],
            changes: [{ path: "a.txt", before: null, after: "x" }, { path: "b.txt", before: { kind: "weird" } }, { before: null }],
            futureTurnMember: [1],
          },
          { id: "u2", status: "bogus", kind: "compact", credits: "3" },
        ],
        api: [
          { role: "user", content: "hi" },
          { role: "assistant", content: "", toolCalls: [{ id: "k1", name: "read_file", arguments: "{}" }, { bad: 1 }] },
          { role: "tool", toolCallId: "orphan", content: "x" },
          { role: "system", content: "?" },
          { role: "user" },
        ],
        todos: [{ content: "t", status: "done?" }, "x"],
        pendingNotes: ["n", 3],
        persona: { kind: "robot" },
        pinnedAt: "yes",
      },
      "s9",
      77,
    );
    expect(doc).toMatchObject({ id: "s9", mode: "chat", title: "", createdAt: 77, updatedAt: 77, futureMember: { kept: true } });
    expect(doc.persona).toBeNull();
    expect(doc.pinnedAt).toBeNull();
    expect(doc.todos).toEqual([{ content: "t", status: "pending" }]);
    expect(doc.pendingNotes).toEqual(["n"]);
    expect(doc.turns).toHaveLength(2);
    const [first, second] = doc.turns;
    expect(first).toMatchObject({ id: "u1", status: "aborted", prompt: "", kind: "normal", credits: 0, futureTurnMember: [1] });
    expect(first!.changes).toEqual([{ path: "a.txt", before: null, after: "x" }]);
    expect(first!.blocks.map((b) => [b.type, "status" in b ? b.status : null])).toEqual([
      ["tool", "stopped"],
      ["tool", "denied"],
      ["reasoning", null],
      // Left open (no status reads as running): stopped, saying why.
      ["notice", null],
    ]);
    expect(first!.blocks[2]).toMatchObject({ text: "hm", ms: null, futureBlockMember: 1 });
    expect(second).toMatchObject({ status: "aborted", kind: "compact", credits: 0 });
    // The call keeps its one well-formed entry and gets a result; the orphan result and bad messages go.
    expect(doc.api).toEqual([
      { role: "user", content: "hi" },
      { role: "assistant", content: "", toolCalls: [{ id: "k1", name: "read_file", arguments: "{}" }] },
      { role: "tool", toolCallId: "k1", content: "Error: the reply was interrupted before this tool call was executed." },
    ]);
  });
});

describe("storage buckets", () => {
  it("names buckets by the user's id hash, the chat or the project", () => {
    expect(bucketPrefixOf("")).toBe("u811c9dc5-");
    expect(bucketPrefixOf("user-1")).toMatch(/^u[0-9a-f]{8}-$/);
    const state = initialAppState();
    expect(currentBucket(state)).toBeNull();
    const withLastUser = { ...state, settings: { ...state.settings, lastUserId: "user-1" } };
    expect(currentBucket(withLastUser)).toBeNull();
    expect(currentBucket({ ...withLastUser, mode: "chat" })).toBe(`${bucketPrefixOf("user-1")}chat`);
    const project = { key: "pabc", name: "", path: "", branch: null, hasInstructions: false };
    expect(currentBucket({ ...state, user: { id: "x", email: "" }, project })).toBe(`${bucketPrefixOf("x")}pabc`);
  });
});
