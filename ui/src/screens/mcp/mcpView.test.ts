import { describe, expect, it } from "vitest";

import type { JsonObject } from "../../engine/json";
import { awaitsReview, definitionChanges, logEntries, logLines, readServer, readTransport, readToolList, statusBadge, type TransportView } from "./mcpView";

const server = (extra: JsonObject = {}) =>
  readServer({
    key: "u:a",
    scope: "user",
    name: "a",
    transport: { kind: "stdio", command: "node", args: [], envKeys: [], cwd: "/home" },
    enabled: true,
    status: "connected",
    review: null,
    ...extra,
  });

describe("the status badge", () => {
  it.each([
    [{ scope: "project", review: "needs_review", enabled: false, status: "error" }, "needs_review", "warning"],
    [{ scope: "project", review: "changed" }, "changed", "warning"],
    [{ scope: "project", review: "declined" }, "declined", "neutral"],
    [{ scope: "project", review: "approved", status: "connecting" }, "connecting", "primary"],
    [{ scope: "project", review: "approved", enabled: false, status: "error" }, "disabled", "neutral"],
    [{ enabled: false, status: "connected" }, "disabled", "neutral"],
    [{ status: "connected" }, "connected", "success"],
    [{ status: "error" }, "error", "danger"],
    [{ status: "stopped" }, "stopped", "neutral"],
  ])("shows %j as %s (%s)", (extra, state, tone) => {
    expect(statusBadge(server(extra as JsonObject))).toEqual({ state, tone });
  });

  it("counts a project server as awaiting review until its current definition is approved", () => {
    expect(["needs_review", "changed", "declined", "approved"].map((review) => awaitsReview(server({ scope: "project", review })))).toEqual([
      true,
      true,
      true,
      false,
    ]);
    expect(awaitsReview(server())).toBe(false);
  });
});

describe("reading the overview", () => {
  it("reads mistyped members as empty and the project file's values by entry", () => {
    const read = readServer({ key: 7, toolCounts: { listed: 1, offered: -1, awaiting: "2" }, secrets: "no", error: "", transport: null } as unknown as JsonObject);
    expect(read).toMatchObject({ key: "", name: "", error: null, secrets: [], toolsRev: "", toolCounts: { listed: 1, offered: 0, awaiting: 0 } });
    expect(readToolList([{ name: "t", description: null }, 5])).toMatchObject([{ name: "t", description: "", enabled: false }]);
    expect(read.transport).toMatchObject({ kind: "stdio", entries: [] });

    const http = readTransport({
      kind: "http",
      url: "https://x/mcp",
      headerKeys: ["Authorization", "X-Id", "__proto__"],
      headers: { Authorization: { kind: "placeholder", value: "TOKEN" }, "X-Id": { kind: "literal", value: "line1\nline2" } },
    });
    expect(http?.entries).toEqual([
      { key: "Authorization", value: { kind: "placeholder", value: "TOKEN" } },
      { key: "X-Id", value: { kind: "literal", value: "line1\nline2" } },
      { key: "__proto__", value: null },
    ]);
  });
});

describe("a server's log", () => {
  it.each([
    ["", []],
    ["10:00:01 started", ["10:00:01 started"]],
    ["10:00:01 a\n10:00:02  b <i>", ["10:00:01 a", "10:00:02  b <i>"]],
    [["10:00:01 a", 3, "10:00:02 b"], ["10:00:01 a", "10:00:02 b"]],
    [null, []],
  ])("reads %j as its lines", (answer, lines) => {
    expect(logLines(answer)).toEqual(lines);
  });

  it.each([
    ["one line an entry", ["10:00:01 started", "10:00:02 [http] HTTP 200"], [["10:00:01", ["started"]], ["10:00:02", ["[http] HTTP 200"]]]],
    [
      "further lines of an entry stay in it, whatever they say",
      ["10:00:01 [error] ok", "10:00:01 | 06:00:00 connected (protocol 2025-06-18), 9 tool(s)", "10:00:01 | ", "10:00:03 stopped"],
      [
        ["10:00:01", ["[error] ok", "06:00:00 connected (protocol 2025-06-18), 9 tool(s)", ""]],
        ["10:00:03", ["stopped"]],
      ],
    ],
    ["a line without the time belongs to the entry before it", ["10:00:01 a", "b", " 06:00:00 c", "6:00:00 d"], [["10:00:01", ["a", "b", " 06:00:00 c", "6:00:00 d"]]]],
    ["a further line with nothing before it is an entry without a time", ["10:00:01 | x", "10:00:02 y"], [[null, ["x"]], ["10:00:02", ["y"]]]],
  ])("groups the lines into entries: %s", (_name, lines, entries) => {
    expect(logEntries(lines)).toEqual(entries.map(([time, texts]) => ({ time, lines: texts })));
  });
});

const stdio = (command: string, args: string[], env: Record<string, [string, string]>): TransportView => ({
  kind: "stdio",
  command,
  args,
  cwd: "/p",
  url: "",
  entries: Object.entries(env).map(([key, [kind, value]]) => ({ key, value: { kind: kind as "literal" | "placeholder", value } })),
});

describe("what changed in a definition", () => {
  it("names the changed parts and every entry added, removed or with another value", () => {
    const before = stdio("node", ["a"], { KEEP: ["literal", "1"], NODE_OPTIONS: ["literal", "--x"], GONE: ["placeholder", "G"] });
    const after = stdio("node", ["a", "b"], { KEEP: ["literal", "1"], NODE_OPTIONS: ["literal", "--require ./x.js"], NEW: ["placeholder", "N"] });
    const changes = definitionChanges(before, after);
    expect(changes).toMatchObject({ kind: false, command: false, args: true, url: false });
    expect(Object.fromEntries(changes.entries)).toEqual({
      NODE_OPTIONS: { before: { kind: "literal", value: "--x" }, after: { kind: "literal", value: "--require ./x.js" } },
      GONE: { before: { kind: "placeholder", value: "G" }, after: null },
      NEW: { before: null, after: { kind: "placeholder", value: "N" } },
    });
  });

  it("sees a literal turned into a placeholder of the same text", () => {
    const changes = definitionChanges(stdio("n", [], { K: ["literal", "V"] }), stdio("n", [], { K: ["placeholder", "V"] }));
    expect([...changes.entries.keys()]).toEqual(["K"]);
  });
});

describe("the tools a server lists no more", () => {
  const names = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);
  it.each([
    [{}, 0, 0],
    [{ removedTools: names(3), removedCount: 3 }, 3, 3],
    [{ removedTools: names(20), removedCount: 299 }, 20, 299],
    // A count below the names given, or mistyped, is the names' count; more names than a card shows are cut.
    [{ removedTools: names(5), removedCount: 2 }, 5, 5],
    [{ removedTools: names(5), removedCount: "9" }, 5, 5],
    [{ removedTools: names(500) }, 20, 500],
  ])("reads %j as %i names of %i", (extra, shown, count) => {
    const s = server(extra as JsonObject);
    expect([s.removedTools.length, s.removedCount]).toEqual([shown, count]);
  });
});
