// The always-allowed MCP tools of every project, as the permissions page lists
// them, and taking one back.

import { isJsonObject, ownMember, readEntries, type JsonValue } from "./json";
import { mcpErrorText } from "./mcpActions";
import { unreadCause } from "./persistence/saving";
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

/**
 * The rules as the manager lists them, or why they cannot be had: `unread`
 * names the stored file that cannot be read ("<path>: <cause>"), `failed`
 * tells any other refusal. A failure is never a list of none.
 */
export type McpRulesList = { kind: "listed"; rules: McpRule[] } | { kind: "unread"; file: string } | { kind: "failed"; text: string };

/** The rules in the order the manager lists them, or why they cannot be had. */
export async function loadMcpRules(): Promise<McpRulesList> {
  let answer: JsonValue;
  try {
    answer = await McpApi.allowList();
  } catch (error) {
    const file = unreadCause(error);
    return file !== null ? { kind: "unread", file } : { kind: "failed", text: mcpErrorText(error) };
  }
  if (!Array.isArray(answer)) return { kind: "failed", text: mcpErrorText("invalid_response") };
  return { kind: "listed", rules: readEntries(answer, readRule) };
}

/** The server's name: its scoped key without the scope tag. */
export function ruleServerName(rule: McpRule): string {
  return rule.server.slice(2);
}

/**
 * Takes a rule back. The success toast comes only when the manager removed
 * it; a refusal shows its text instead. Answers the list as loaded afterwards.
 */
export async function removeMcpRule(rule: McpRule): Promise<McpRulesList> {
  try {
    await McpApi.allowRemove(rule.project, rule.server, rule.tool);
    showToast("success", t("mcp.revoked"));
  } catch (error) {
    showToast("error", mcpErrorText(error));
  }
  return loadMcpRules();
}
