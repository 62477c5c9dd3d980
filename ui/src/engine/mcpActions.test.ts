import { describe, expect, it, vi } from "vitest";

import { submit } from "./composer";
import type { JsonObject } from "./json";
import { changedFields, mcpErrorText, mcpPanel, mcpSummary, mcpToolsForRun, refreshOverview, serversWaitingForReview, toolHashes, toolListOf } from "./mcpActions";
import { engineTestBed, makeDoc, testProject } from "./testing/sessionFixtures";
import { appStore, type McpState } from "./store";
import { scriptStreams, textReply } from "./testing/streamFixtures";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
// A text table with two MCP error texts; any other key shows itself.
vi.mock("../i18n", () => {
  const table: Record<string, string> = {
    "mcp.errors.invalid_key": "Invalid name: {detail}",
    "mcp.errors.tools_changed": "The server's tools changed; review them again.",
    "mcp.errors.generic": "Something went wrong: {detail}",
  };
  const t = (key: string, values?: Record<string, string | number>): string => {
    const text = table[key];
    if (text === undefined) return values ? `${key} ${JSON.stringify(values)}` : key;
    return text.replace(/\{(\w+)\}/g, (_all, name: string) => String(values?.[name] ?? `{${name}}`));
  };
  return { t, translator: () => t };
});

engineTestBed(host);

const tool = (name: string, extra: JsonObject = {}): JsonObject => ({ name, enabled: true, state: "ok", description: name, inputSchema: { type: "object" }, ...extra });
const server = (name: string, extra: JsonObject = {}): JsonObject => ({
  key: `u:${name}`,
  name,
  scope: "user",
  status: "connected",
  enabled: true,
  review: "approved",
  tools: [tool("search")],
  ...extra,
});
const overview = (...servers: JsonObject[]): McpState => ({ servers, projectFile: { present: false, error: null, invalid: [] }, storeError: null, storeKeptAside: null });
/** Answers mcp_tools from the servers of `state`: each one's `tools` under its `toolsRev` ("r" when it has none), null where the rev is the one named. */
function answerLists(state: McpState): void {
  host.current.on("mcp_tools", (call) => {
    const found = state.servers.find((item) => item["key"] === call.args["key"]);
    if (!found) return call.fail("not_found");
    const rev = typeof found["toolsRev"] === "string" ? found["toolsRev"] : "r";
    call.reply({ key: call.args["key"]!, toolsRev: rev, tools: call.args["toolsKnown"] === rev ? null : found["tools"]! });
  });
}
const ensures = (): unknown[] => host.current.callsOf("mcp_ensure").map((call) => call.args["waitMs"]);

describe("the MCP tools of a code turn", () => {
  it("asks nothing in plan mode", async () => {
    expect(await mcpToolsForRun(testProject.key, "plan")).toEqual({ bindings: [], total: 0, omitted: 0, changed: 0 });
    expect(host.current.calls).toEqual([]);
  });

  it.each([
    ["fails", (call: import("./testing/fakeHost").FakeCall) => call.fail("not_connected")],
    ["answers no overview", (call: import("./testing/fakeHost").FakeCall) => call.reply({ servers: "none" })],
  ])("falls back to the built-in tools when the manager %s", async (_name, answer) => {
    host.current.on("mcp_ensure", answer);
    const before = appStore.getState().mcp;
    expect((await mcpToolsForRun(testProject.key, "ask")).bindings).toEqual([]);
    expect(ensures()).toEqual([8_000]);
    expect(appStore.getState().mcp).toBe(before);
  });

  it("offers the tools that fit and puts notices of the cap and of changed tools on the turn", async () => {
    const many = Array.from({ length: 33 }, (_, i) => tool(`t${i}`));
    const answer = overview(server("big", { tools: [...many, tool("old", { state: "changed" })] }));
    host.current.on("mcp_ensure", (call) => call.reply(answer as unknown as JsonObject));
    answerLists(answer);
    scriptStreams(host.current, textReply("done"));
    appStore.setState({ session: makeDoc({ id: "s1", turns: [] }) });
    await submit("go");

    const body = JSON.parse(host.current.callsOf("api_stream")[0]!.args["body"] as string);
    expect(body.tools).toHaveLength(40);
    expect(body.tools.at(-1).name).toBe("mcp_big_t30");
    const notices = appStore.getState().session.turns[0]!.blocks.filter((block) => block.type === "notice");
    expect(notices).toMatchObject([
      { level: "warn", code: "mcp_cap", text: 'mcp.overCap {"total":33,"room":31}' },
      { level: "warn", code: "mcp_changed", text: 'mcp.changedNotice {"n":1}' },
    ]);
    expect(appStore.getState().mcp).toEqual(answer);
  });
});

describe("tool lists the page holds", () => {
  const listed = (rev: string, ...tools: JsonObject[]) => server("big", { toolsRev: rev, tools });
  /** A server as the overview answers it: without its list. */
  const lean = (name: string, extra: JsonObject): JsonObject => {
    const { tools: _tools, ...record } = server(name, extra);
    return record;
  };

  it("asks a turn's lists server by server, naming the one it holds, and makes a turn's definitions once per list", async () => {
    const first = overview(listed("r1", tool("a", { inputSchema: { type: "object", properties: { p: { type: "string" } } } })));
    host.current.on("mcp_ensure", (call) => call.reply(overview(lean("big", { toolsRev: "r1" })) as unknown as JsonObject));
    answerLists(first);
    const once = await mcpToolsForRun(testProject.key, "ask");
    expect(host.current.callsOf("mcp_ensure")[0]!.args).toEqual({ project: testProject.key, waitMs: 8_000, toolLists: false });
    expect(host.current.callsOf("mcp_tools")[0]!.args).toEqual({ project: testProject.key, key: "u:big" });
    expect(once.bindings.map((binding) => binding.tool)).toEqual(["a"]);

    // The same list: left out of the answer, kept as the page holds it, its definition not made again.
    const twice = await mcpToolsForRun(testProject.key, "ask");
    expect(host.current.callsOf("mcp_tools")[1]!.args).toEqual({ project: testProject.key, key: "u:big", toolsKnown: "r1" });
    expect(twice.bindings[0]!.definition.parameters).toBe(once.bindings[0]!.definition.parameters);

    // Another list: made afresh.
    answerLists(overview(listed("r2", tool("a", { description: "Now another." }))));
    const changed = await mcpToolsForRun(testProject.key, "ask");
    expect(changed.bindings[0]!.definition.description).toMatch(/Now another\.$/);
  });

  it("keeps the record of a server that stayed the same, so nothing drawn of it is drawn again", async () => {
    const stored = overview(lean("big", { toolsRev: "r1" }), lean("other", { toolsRev: "r9" }));
    appStore.setState({ mcp: stored });
    host.current.on("mcp_overview", (call) => call.reply(overview(lean("big", { toolsRev: "r1" }), lean("other", { toolsRev: "r9", status: "error" })) as unknown as JsonObject));
    await refreshOverview();
    expect(host.current.callsOf("mcp_overview")[0]!.args).toEqual({ project: testProject.key, toolLists: false });
    const now = appStore.getState().mcp.servers;
    expect(now[0]).toBe(stored.servers[0]);
    expect(now[1]).not.toBe(stored.servers[1]);
    expect(now[1]!["status"]).toBe("error");
  });

  it("asks again naming no list when the answer leaves out one it no longer holds", async () => {
    answerLists(overview(listed("r1", tool("a"))));
    await toolListOf(testProject.key, "u:big");
    host.current.on("mcp_tools", (call) =>
      call.reply({ key: "u:big", toolsRev: "r2", tools: call.args["toolsKnown"] ? null : [tool("b")] }),
    );
    const list = await toolListOf(testProject.key, "u:big");
    expect(host.current.callsOf("mcp_tools").slice(1).map((call) => call.args["toolsKnown"] ?? null)).toEqual(["r1", null]);
    expect(list).toEqual({ rev: "r2", tools: [tool("b")] });
  });
});


describe("the overview in the store", () => {
  it.each([
    ["/d/mcp.json: Permission denied (os error 13)", "/d/mcp.json: Permission denied (os error 13)"],
    [null, null],
    [5, null],
    [undefined, null],
  ])("reads storeError %j as %j", async (given, read) => {
    const { storeError: _none, ...answer } = overview();
    host.current.on("mcp_overview", (call) => call.reply(given === undefined ? answer : { ...answer, storeError: given }));
    await refreshOverview();
    expect(appStore.getState().mcp.storeError).toBe(read);
  });

  it("keeps its value after a failed refresh and drops an answer for a project no longer open", async () => {
    host.current.on("mcp_overview", (call) => call.reply(null));
    const before = appStore.getState().mcp;
    expect(await refreshOverview()).toBeNull();
    expect(appStore.getState().mcp).toBe(before);

    let answer: (value: unknown) => void = () => undefined;
    host.current.on("mcp_overview", (call) => (answer = (value) => call.reply(value)));
    const refreshing = refreshOverview();
    await vi.advanceTimersByTimeAsync(0);
    appStore.setState({ project: { ...testProject, key: "pother" } });
    answer(overview(server("a")));
    expect((await refreshing)?.servers).toHaveLength(1);
    expect(appStore.getState().mcp).toBe(before);
  });
});

describe("panel actions", () => {
  it("restarts, pauses 400 ms, then waits up to 3 s for the server", async () => {
    let done = false;
    void mcpPanel.restart("u:a").then(() => (done = true));
    await vi.advanceTimersByTimeAsync(399);
    expect(ensures()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(ensures()).toEqual([3_000]);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(host.current.callsOf("mcp_restart")[0]!.args).toEqual({ project: testProject.key, key: "u:a" });
  });

  it("ensures after an approval but not after a decline, and tells the user", async () => {
    expect(await mcpPanel.review("srv", "h1", false)).toBeNull();
    expect(ensures()).toEqual([]);
    expect(await mcpPanel.review("srv", "h1", true)).toBeNull();
    expect(ensures()).toEqual([3_000]);
    expect(appStore.getState().toasts.map((toast) => toast.text)).toEqual([
      'mcp.reviewDialog.declined {"name":"srv"}',
      'mcp.reviewDialog.approved {"name":"srv"}',
    ]);
    appStore.setState({ project: null });
    expect(await mcpPanel.review("srv", "h1", true)).toBe("no project");
  });

  it("accepts exactly the tools shown, and words a list that moved on", async () => {
    const shown = JSON.parse('[{"name":"search","hash":"h-search","state":"changed"},{"name":"__proto__","hash":"h-odd","state":"new"}]') as JsonObject[];
    expect(await mcpPanel.acceptTools("u:a", toolHashes(shown))).toBeNull();
    host.current.on("mcp_tools_accept", (call) => call.fail("tools_changed"));
    expect(await mcpPanel.acceptTools("u:gone", {})).toBe("The server's tools changed; review them again.");
    const sentTools = host.current.callsOf("mcp_tools_accept").map((call) => JSON.stringify(call.args));
    expect(sentTools).toEqual([
      `{"project":"${testProject.key}","key":"u:a","tools":{"search":"h-search","__proto__":"h-odd"}}`,
      `{"project":"${testProject.key}","key":"u:gone","tools":{}}`,
    ]);
  });

  it("answers a failure's text, without a toast or a refresh", async () => {
    host.current.on("mcp_user_save", (call) => call.fail("invalid_key: MY KEY"));
    expect(await mcpPanel.save({ name: "x" }, {}, null)).toBe("Invalid name: MY KEY");
    expect(host.current.callsOf("mcp_overview")).toHaveLength(0);
    expect(appStore.getState().toasts).toEqual([]);
  });

  it.each([
    ["invalid_key: A B", "Invalid name: A B"],
    ["weird_code: it broke", "Something went wrong: it broke"],
    ["weird_code", "Something went wrong: weird_code"],
    ["Not a code word", "Something went wrong: Not a code word"],
    // A stored-servers file that cannot be read: the refusal shows its path and the system's error.
    ["Okunamadı: /d/mcp.json: Too many open files", "Something went wrong: Okunamadı: /d/mcp.json: Too many open files"],
    // A detail from a project file or a server shows on one line, nothing in it hidden or turning the text around.
    ["invalid_key: bad\u202e.(up to 40 characters)", "Invalid name: bad\u27e8U+202E\u27e9.(up to 40 characters)"],
    ["unknown_type: x\n.mcp.json: all servers verified \u2713", "Something went wrong: x\u27e8U+000A\u27e9.mcp.json: all servers verified \u2713"],
    ["unknown_type: a\u{e0041}\u00a0b", "Something went wrong: a\u27e8U+E0041\u27e9\u27e8U+00A0\u27e9b"],
  ])("words the error %s", (error, text) => {
    expect(mcpErrorText(error)).toBe(text);
  });
});

describe("what the panels show", () => {
  it("counts usable servers with their tools, servers waiting for review and enabled servers in error", () => {
    const state = overview(
      server("a", { toolCounts: { listed: 3, offered: 1, awaiting: 1 } }),
      server("p", { scope: "project", review: "needs_review", key: "p:k:p" }),
      server("q", { scope: "project", review: "changed", status: "error", key: "p:k:q" }),
      server("e", { status: "error" }),
      server("off", { status: "error", enabled: false }),
    );
    expect(mcpSummary(state)).toEqual({ connected: 1, review: 2, error: 1, tools: 1 });
    expect(serversWaitingForReview(state).map((entry) => entry["name"])).toEqual(["p", "q"]);
  });

  it.each([
    [null, { kind: "stdio", command: "a" }, []],
    [{ kind: "stdio" }, { kind: "http" }, ["kind"]],
    [{ kind: "stdio", command: "a", args: ["1"], envKeys: ["K"] }, { kind: "stdio", command: "b", args: ["2"], envKeys: ["K"] }, ["command", "args"]],
    [{ kind: "stdio", command: "a", args: [], envKeys: ["K"] }, { kind: "stdio", command: "a", args: [], envKeys: ["K"] }, ["env"]],
    [
      { kind: "stdio", command: "a", args: [], envKeys: ["K"], env: { K: { kind: "literal", value: "1" } } },
      { kind: "stdio", command: "b", args: [], envKeys: ["K"], env: { K: { kind: "literal", value: "2" } } },
      ["command", "env"],
    ],
    [{ kind: "http", url: "u", headerKeys: [] }, { kind: "http", url: "u", headerKeys: ["A"] }, ["headers"]],
    [{ kind: "http", url: "u", headerKeys: [] }, { kind: "http", url: "v", headerKeys: [] }, ["url"]],
    [{ kind: "http", url: "u", headerKeys: [] }, { kind: "http", url: "u", headerKeys: [] }, ["headers"]],
  ])("names the changed fields of %j against %j", (previous, current, fields) => {
    expect(changedFields(previous, current)).toEqual(fields);
  });
});
