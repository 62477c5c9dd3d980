// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeHost } from "../../engine/testing/fakeHost";
import type { JsonObject } from "../../engine/json";
import { emptyOverview } from "../../engine/mcpActions";
import { mcpRoom } from "../../engine/mcpTools";
import { appStore } from "../../engine/store";
import { testHost as host } from "../../engine/testing/testIpc";
import { builtinToolNames } from "../../engine/tools";
import { McpSettingsPage } from "./McpSettingsPage";

vi.mock("../../engine/ipc", () => import("../../engine/testing/testIpc"));

const tool = (name: string, state: string): JsonObject => ({ name, description: `what ${name} does`, inputSchema: { type: "object" }, enabled: true, state, hash: "h" });

/** A server of the overview with its counts and rev; its list of `tools` tools is what mcp_tools answers for it. */
const server = (name: string, tools: number, state = "ok"): JsonObject => ({
  key: `u:${name}`,
  scope: "user",
  name,
  transport: { kind: "stdio", command: "node", args: [], envKeys: [], cwd: "/home" },
  enabled: true,
  status: "connected",
  review: null,
  toolsRev: `rev-${name}`,
  toolCounts: { listed: tools, offered: state === "ok" ? tools : tools - 1, awaiting: state === "ok" ? 0 : 1 },
});
const lists: Record<string, JsonObject[]> = {};

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  host.current = new FakeHost();
  // The page's first ensure and later polls answer nothing new.
  host.current.on("mcp_ensure", (call) => call.fail("not_now"));
  host.current.on("mcp_tools", (call) => {
    const key = String(call.args["key"]);
    call.reply({ key, toolsRev: `rev-${key.slice(2)}`, tools: lists[key] ?? [] });
  });
});
afterEach(() => appStore.setState({ mcp: emptyOverview() }));

describe("the MCP settings page", () => {
  it("asks for no server's tools while their lists are closed, yet counts them and says when they pass the room", async () => {
    const room = mcpRoom(builtinToolNames);
    lists["u:more"] = [tool("t0", "changed"), tool("t1", "ok"), tool("t2", "ok")];
    appStore.setState({ mcp: { ...emptyOverview(), servers: [server("big", room), server("more", 3, "changed")] } });
    const host_ = document.createElement("div");
    const root = createRoot(host_);
    act(() => root.render(<McpSettingsPage />));
    expect(host.current.callsOf("mcp_tools")).toHaveLength(0);
    const html = host_.innerHTML;
    expect(html).toContain(`Tools (${room})`);
    expect(html).toContain("Tools (3)");
    expect(html).toContain("data-tools-changed");
    expect(html).toContain(`${room + 2} MCP tools are on, but only ${room} fit`);

    // Opening one server's tools asks for that server's list alone.
    await act(async () => host_.querySelector<HTMLButtonElement>('[data-mcp-server="more"] [data-action="tools"]')!.click());
    expect(host_.querySelectorAll('[data-mcp-server="more"] [data-tool]')).toHaveLength(3);
    expect(host.current.callsOf("mcp_tools").map((call) => call.args["key"])).toEqual(["u:more"]);
    act(() => root.unmount());
  });
});
