import { describe, expect, it, vi } from "vitest";

import type { FakeCall } from "./testing/fakeHost";
import { loadMcpRules, removeMcpRule, ruleServerName } from "./mcpRules";
import { engineTestBed } from "./testing/sessionFixtures";
import { appStore } from "./store";
import { testHost as host } from "./testing/testIpc";

vi.mock("./ipc", () => import("./testing/testIpc"));
vi.mock("../i18n", () => import("./testing/keyTexts"));

engineTestBed(host);

const rule = { project: "p0123456789abcdef", server: "u:files", tool: "read" };
const toasts = () => appStore.getState().toasts.map((toast) => [toast.level, toast.text]);

describe("the always-allowed MCP tools", () => {
  it("lists the well-formed rules in order", async () => {
    host.current.on("mcp_allow_list", (call) => call.reply([rule, { project: 1, server: "u:x", tool: "t" }, "junk", { ...rule, tool: "write" }]));
    expect(await loadMcpRules()).toEqual({ kind: "listed", rules: [rule, { ...rule, tool: "write" }] });
    expect(ruleServerName(rule)).toBe("files");
  });

  it.each([
    [
      "a stored file that cannot be read is named",
      (call: FakeCall) => call.fail("Okunamadı: /data/mcp.json: Permission denied (os error 13)"),
      { kind: "unread", file: "/data/mcp.json: Permission denied (os error 13)" },
    ],
    ["another refusal is told", (call: FakeCall) => call.fail("not_found"), { kind: "failed", text: 'mcp.errors.generic {"detail":"not_found"}' }],
    [
      "an answer that is no list is told",
      (call: FakeCall) => call.reply({ rules: [rule] }),
      { kind: "failed", text: 'mcp.errors.generic {"detail":"invalid_response"}' },
    ],
  ])("lists no rules when they cannot be had: %s", async (_name, answer, loaded) => {
    host.current.on("mcp_allow_list", (call) => answer(call));
    expect(await loadMcpRules()).toEqual(loaded);
  });

  it("confirms a removal only when the manager removed the rule, and lists again either way", async () => {
    let stored = [rule];
    host.current.on("mcp_allow_list", (call) => call.reply(stored));
    host.current.on("mcp_allow_remove", (call) => {
      stored = [];
      call.reply(null);
    });
    expect(await removeMcpRule(rule)).toEqual({ kind: "listed", rules: [] });
    expect(host.current.callsOf("mcp_allow_remove")[0]!.args).toEqual(rule);
    expect(toasts()).toEqual([["success", "mcp.revoked"]]);

    stored = [rule];
    host.current.on("mcp_allow_remove", (call) => call.fail("store: Yazılamadı: Operation not permitted (os error 1)"));
    expect(await removeMcpRule(rule)).toEqual({ kind: "listed", rules: [rule] });
    expect(toasts().at(-1)).toEqual(["error", 'mcp.errors.generic {"detail":"Yazılamadı: Operation not permitted (os error 1)"}']);
  });
});
