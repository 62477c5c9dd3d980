// The always-allowed MCP tools of every project, as the permissions page lists
// them, and taking one back.

import { isJsonObject, ownMember, readEntries } from "./json";
import { mcpErrorText } from "./mcpActions";
import { showToast } from "./toasts";
import { McpApi } from "./wrappers";
import { t } from "../i18n";

/** One always-allowed tool: the project's key, the server's scoped key ("u:" or "p:" and its name) and the tool. */
export interface McpRule {
  project: string;
  server: string;
  tool: string;
}

function readRule(value: unknown): McpRule | null {
  if (!isJsonObject(value)) return null;
  const project = ownMember(value, "project");
  const server = ownMember(value, "server");
  const tool = ownMember(value, "tool");
  if (typeof project !== "string" || typeof server !== "string" || typeof tool !== "string") return null;
  return { project, server, tool };
}

/** The rules in the order the manager lists them; none when it fails. */
export async function loadMcpRules(): Promise<McpRule[]> {
  try {
    return readEntries(await McpApi.allowList(), readRule);
  } catch {
    return [];
  }
}

/** The server's name: its scoped key without the scope tag. */
export function ruleServerName(rule: McpRule): string {
  return rule.server.slice(2);
}

/**
 * Takes a rule back. The success toast comes only when the manager removed
 * it; a refusal shows its text instead. Answers the rules as listed afterwards.
 */
export async function removeMcpRule(rule: McpRule): Promise<McpRule[]> {
  try {
    await McpApi.allowRemove(rule.project, rule.server, rule.tool);
    showToast("success", t("mcp.revoked"));
  } catch (error) {
    showToast("error", mcpErrorText(error));
  }
  return loadMcpRules();
}
