// Loaded into the real page by the MCP end-to-end test: the engine's MCP
// panel actions, its overview in the store and one MCP tool call as the
// executor runs it, all over the page's own command bridge.

import type { ApprovalKind, ExecutorHooks } from "../../src/engine/approvals";
import { isJsonObject, type JsonObject } from "../../src/engine/json";
import { mcpPanel, mcpToolsForRun, refreshOverview, shownToolList, toolHashes } from "../../src/engine/mcpActions";
import { mcpBridge, runMcpCall } from "../../src/engine/mcpCalls";
import { appStore, type ProjectInfo } from "../../src/engine/store";
import { ProjectApi } from "../../src/engine/wrappers";

function project(): string {
  const key = appStore.getState().project?.key;
  if (!key) throw new Error("no project open");
  return key;
}

function hooks(decision: ApprovalKind, asked: string[]): ExecutorHooks {
  return {
    getMode: () => "ask",
    getAllowlist: () => [],
    requestApproval: async (request) => {
      asked.push(request.tool === "mcp" ? request.mcp.tool : request.tool);
      return { kind: decision };
    },
    askUser: async () => "",
    addAllow: () => undefined,
    onMcpAlways: () => undefined,
    onTodos: () => undefined,
    onFileChanged: () => undefined,
    onPreview: () => undefined,
    onCommandOutput: () => undefined,
    onStatus: () => undefined,
  };
}

/** The tool lists `tools` last showed, by server key: name → hash. */
const shown = new Map<string, Record<string, string>>();

const probe = {
  async openProject(path: string): Promise<string> {
    const info = (await ProjectApi.open(path)) as unknown as ProjectInfo;
    appStore.setState({ project: info });
    return info.key;
  },

  save: (server: JsonObject, secrets: Record<string, string>) => mcpPanel.save(server, secrets, null),
  /** Accepts server `key`'s tool list as `tools` last showed it. */
  acceptTools: (key: string) => mcpPanel.acceptTools(key, shown.get(key) ?? {}),
  setToolEnabled: (key: string, tool: string, enabled: boolean) => mcpPanel.setToolEnabled(key, tool, enabled),
  refresh: async () => {
    await refreshOverview();
  },

  /** The tools of server `key` as the screens ask for them and show them: name → state. */
  async tools(key: string): Promise<Record<string, string>> {
    const tools = (await shownToolList(key)).tools;
    shown.set(key, toolHashes(tools));
    return Object.fromEntries(tools.filter(isJsonObject).map((t) => [String(t.name), String(t.state)]));
  },

  /** The names a code turn would offer the model. */
  async offered(): Promise<string[]> {
    return (await mcpToolsForRun(project(), "ask")).bindings.map((b) => b.tool);
  },

  /** One call of `tool` as the executor makes it, the user answering `decision`. */
  async call(tool: string, args: string, decision: ApprovalKind) {
    const bindings = await mcpToolsForRun(project(), "ask");
    const binding = bindings.bindings.find((b) => b.tool === tool);
    if (!binding) return { missing: true };
    const asked: string[] = [];
    const result = await runMcpCall(
      binding,
      { id: "c1", name: binding.exposed, arguments: args },
      new AbortController().signal,
      mcpBridge(project()),
      hooks(decision, asked),
    );
    return { ...result, asked };
  },
};

declare global {
  interface Window {
    vexloMcpProbe?: typeof probe;
  }
}

window.vexloMcpProbe = probe;
