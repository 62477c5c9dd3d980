// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import type { JsonObject } from "../../engine/json";
import { emptyOverview } from "../../engine/mcpActions";
import { mcpRoom } from "../../engine/mcpTools";
import { appStore } from "../../engine/store";
import { builtinToolNames } from "../../engine/tools";
import { McpSettingsPage } from "./McpSettingsPage";

/** A tool of the overview that counts every read of its name, description and schema. */
function countedTool(reads: { count: number }, name: string, state: string): JsonObject {
  const tool: JsonObject = { enabled: true, state, hash: "h" };
  for (const [member, value] of [
    ["name", name],
    ["description", `what ${name} does`],
    ["inputSchema", { type: "object" }],
  ] as const) {
    Object.defineProperty(tool, member, {
      enumerable: true,
      get: () => {
        reads.count += 1;
        return value;
      },
    });
  }
  return tool;
}

const server = (reads: { count: number }, name: string, tools: number, state = "ok"): JsonObject => ({
  key: `u:${name}`,
  scope: "user",
  name,
  transport: { kind: "stdio", command: "node", args: [], envKeys: [], cwd: "/home" },
  enabled: true,
  status: "connected",
  review: null,
  toolsRev: "1",
  tools: Array.from({ length: tools }, (_, at) => countedTool(reads, `t${at}`, at === 0 ? state : "ok")),
});

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => appStore.setState({ mcp: emptyOverview() }));

describe("the MCP settings page", () => {
  it("reads no server's tools while their lists are closed, yet counts them and says when they pass the room", () => {
    const big = { count: 0 };
    const more = { count: 0 };
    const room = mcpRoom(builtinToolNames);
    appStore.setState({ mcp: { ...emptyOverview(), servers: [server(big, "big", room), server(more, "more", 3, "changed")] } });
    const host = document.createElement("div");
    const root = createRoot(host);
    act(() => root.render(<McpSettingsPage />));
    expect(big.count + more.count).toBe(0);
    const html = host.innerHTML;
    expect(html).toContain(`Tools (${room})`);
    expect(html).toContain("Tools (3)");
    expect(html).toContain("data-tools-changed");
    expect(html).toContain(`${room + 2} MCP tools are on, but only ${room} fit`);

    // Opening one server's tools reads that server's list alone.
    act(() => host.querySelector<HTMLButtonElement>('[data-mcp-server="more"] [data-action="tools"]')!.click());
    expect(host.querySelectorAll('[data-mcp-server="more"] [data-tool]')).toHaveLength(3);
    expect(more.count).toBeGreaterThan(0);
    expect(big.count).toBe(0);
    act(() => root.unmount());
  });
});
