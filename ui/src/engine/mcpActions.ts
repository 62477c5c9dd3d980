// The page's side of the MCP server manager outside tool calls: keeping the
// overview in the store, the MCP tools of a code turn, the actions of the MCP
// panels, the text of an MCP error and the panels' summaries. The page learns
// the servers' state only by asking; there are no MCP events.

import { isJsonObject, ownMember, type JsonObject, type JsonValue } from "./json";
import { splitRefusal } from "./mcpCalls";
import { mcpBindings, usable, type McpBindings, type McpServerView, type McpToolView } from "./mcpTools";
import type { PermMode } from "./persistence/settingsDocument";
import { appStore, type McpState } from "./store";
import { showToast } from "./toasts";
import { revealedString } from "./text";
import { builtinToolNames } from "./tools";
import { asideName, McpApi } from "./wrappers";
import { t } from "../i18n";

/** Waits of the panels' follow-up ensure, of a turn's ensure, and the pause after a restart. */
export const mcpWaits = { panelMs: 3_000, turnMs: 8_000, restartPauseMs: 400 } as const;

export function emptyOverview(): McpState {
  return { servers: [], projectFile: { present: false, error: null, invalid: [] }, storeError: null, storeKeptAside: null };
}

/** An answer of `mcp_overview` or `mcp_ensure`; null unless it is an object with a `servers` array. */
export function readOverview(value: unknown): McpState | null {
  if (!isJsonObject(value)) return null;
  const servers = ownMember(value, "servers");
  if (!Array.isArray(servers)) return null;
  const file = ownMember(value, "projectFile");
  const projectFile: McpState["projectFile"] = emptyOverview().projectFile;
  if (isJsonObject(file)) {
    projectFile.present = ownMember(file, "present") === true;
    const error = ownMember(file, "error");
    projectFile.error = typeof error === "string" ? error : null;
    const invalid = ownMember(file, "invalid");
    projectFile.invalid = Array.isArray(invalid) ? invalid : [];
  }
  const storeError = ownMember(value, "storeError");
  const keptAside = ownMember(value, "storeKeptAside");
  return {
    ...value,
    servers: servers.filter(isJsonObject),
    projectFile,
    storeError: typeof storeError === "string" ? storeError : null,
    storeKeptAside: typeof keptAside === "string" ? keptAside : null,
  };
}

function text(value: JsonValue | undefined): string {
  return typeof value === "string" ? value : "";
}

/** The tool views of each tool list: a list that stays the same keeps its views. */
const toolViews = new WeakMap<JsonValue[], McpToolView[]>();

function toolView(value: unknown): McpToolView | null {
  if (!isJsonObject(value)) return null;
  const description = ownMember(value, "description");
  return {
    name: text(ownMember(value, "name")),
    enabled: ownMember(value, "enabled") === true,
    state: text(ownMember(value, "state")),
    hash: text(ownMember(value, "hash")),
    description: typeof description === "string" ? description : null,
    inputSchema: ownMember(value, "inputSchema") ?? null,
  };
}

/** A server of the overview as the engine reads it but for its tools; a mistyped member reads as its empty value. */
function serverHead(server: JsonObject): Omit<McpServerView, "tools"> {
  const review = ownMember(server, "review");
  return {
    key: text(ownMember(server, "key")),
    name: text(ownMember(server, "name")),
    scope: ownMember(server, "scope") === "project" ? "project" : "user",
    status: text(ownMember(server, "status")),
    enabled: ownMember(server, "enabled") === true,
    review: typeof review === "string" ? review : null,
  };
}

/** A server as the engine reads it, with the tools of `tools` (its own `tools` member when not given). */
export function serverView(server: JsonObject, tools: JsonValue | undefined = ownMember(server, "tools")): McpServerView {
  return { ...serverHead(server), tools: Array.isArray(tools) ? toolViewsOf(tools) : [] };
}

function toolViewsOf(tools: JsonValue[]): McpToolView[] {
  let views = toolViews.get(tools);
  if (!views) {
    views = tools.map(toolView).filter((tool): tool is McpToolView => tool !== null);
    toolViews.set(tools, views);
  }
  return views;
}

/** How many tools a server lists, offers (on and unchanged since approved) and holds back for approval. */
export interface ToolCounts {
  listed: number;
  offered: number;
  awaiting: number;
}

function count(value: JsonValue | undefined): number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : 0;
}

/** A server's tool counts as the overview gives them (each mistyped one 0). */
export function toolCountsOf(server: JsonObject): ToolCounts {
  const counts = ownMember(server, "toolCounts");
  if (!isJsonObject(counts)) return { listed: 0, offered: 0, awaiting: 0 };
  return { listed: count(ownMember(counts, "listed")), offered: count(ownMember(counts, "offered")), awaiting: count(ownMember(counts, "awaiting")) };
}

function openProjectKey(): string | null {
  return appStore.getState().project?.key ?? null;
}

/** The names and hashes of a tool list (name → hash): what accepting it confirms. */
export function toolHashes(tools: readonly JsonValue[]): Record<string, string> {
  const hashes: Record<string, string> = {};
  for (const tool of tools) {
    if (!isJsonObject(tool)) continue;
    const name = ownMember(tool, "name");
    const hash = ownMember(tool, "hash");
    if (typeof name === "string") Object.defineProperty(hashes, name, { value: typeof hash === "string" ? hash : "", enumerable: true, writable: true, configurable: true });
  }
  return hashes;
}

/** A server's tool list as the manager answered it, with its rev. */
export interface HeldToolList {
  rev: string;
  tools: JsonValue[];
}

/**
 * The tool lists asked for so far, by server key, while their servers are in
 * the overview: asked for again naming their rev, they come again only when
 * they changed.
 */
const heldLists = new Map<string, HeldToolList>();

/** Forgets every tool list held (a test's fresh start). */
export function forgetToolLists(): void {
  heldLists.clear();
}

/**
 * Server `key`'s tool list as it is now (the one held while it is the same),
 * for `project`; rejects with the manager's refusal.
 */
export async function toolListOf(project: string | null, key: string): Promise<HeldToolList> {
  for (let asked = 0; asked < 2; asked += 1) {
    const held = asked === 0 ? heldLists.get(key) : undefined;
    const answer = await McpApi.tools(project, key, held?.rev ?? null);
    if (!isJsonObject(answer)) break;
    const rev = ownMember(answer, "toolsRev");
    const tools = ownMember(answer, "tools");
    if (typeof rev !== "string") break;
    if (held && tools === null && held.rev === rev) return held;
    if (!Array.isArray(tools)) continue;
    const list = { rev, tools };
    heldLists.set(key, list);
    return list;
  }
  throw new Error("mcp_tools: no tool list in the answer");
}

/** `toolListOf` for the open project. */
export function shownToolList(key: string): Promise<HeldToolList> {
  return toolListOf(openProjectKey(), key);
}

/** Stores an overview that belongs to the project still open; the lists held of servers it no longer has go. */
function storeFor(project: string | null, overview: McpState): void {
  if (openProjectKey() !== project) return;
  const keys = new Set(overview.servers.map((server) => ownMember(server, "key")));
  for (const key of heldLists.keys()) if (!keys.has(key)) heldLists.delete(key);
  appStore.setState({ mcp: overview });
}

function sameRecord(a: JsonObject, b: JsonObject): boolean {
  const names = Object.keys(a);
  if (names.length !== Object.keys(b).length) return false;
  return names.every((name) => JSON.stringify(ownMember(a, name)) === JSON.stringify(ownMember(b, name) ?? null));
}

/**
 * An answer with the record held of each server whose every member is the
 * same, so nothing drawn or made of it is made again.
 */
function mergedOverview(answer: McpState, held: McpState): McpState {
  const heldServers = new Map(held.servers.map((server) => [ownMember(server, "key"), server]));
  const servers = answer.servers.map((server) => {
    const before = heldServers.get(ownMember(server, "key"));
    return before && sameRecord(before, server) ? before : server;
  });
  return { ...answer, servers };
}

/** Asks for the overview (no tool lists in it) and stores it while its project is open. */
async function asked(project: string | null, ask: () => Promise<JsonValue>): Promise<McpState | null> {
  const held = openProjectKey() === project ? appStore.getState().mcp : emptyOverview();
  let overview: McpState | null;
  try {
    const answer = readOverview(await ask());
    overview = answer && mergedOverview(answer, held);
  } catch {
    return null;
  }
  if (overview) storeFor(project, overview);
  return overview;
}

/** `mcp_overview` for the open project; stored while that project is open. Null on failure. */
export function refreshOverview(): Promise<McpState | null> {
  const project = openProjectKey();
  return asked(project, () => McpApi.overview(project));
}

/**
 * Puts the MCP servers' file aside while it cannot be read (renamed, nothing
 * deleted), then shows the servers again: the name it now has, or null.
 */
export async function setMcpStoreAside(): Promise<string | null> {
  const aside = asideName(await McpApi.storeSetAside());
  await refreshOverview();
  return aside;
}

/** `mcp_ensure` for the open project, waiting up to `waitMs` for servers to connect. */
export function ensureServers(waitMs = 0): Promise<McpState | null> {
  const project = openProjectKey();
  return asked(project, () => McpApi.ensure(project, waitMs));
}

/** `mcp_ensure` for a project that may no longer be the open one (stored only while it is). */
export function ensureProject(project: string, waitMs: number): Promise<McpState | null> {
  return asked(project, () => McpApi.ensure(project, waitMs));
}

const noTools: McpBindings = { bindings: [], total: 0, omitted: 0, changed: 0 };

/** The MCP tools of a code turn: none in "plan" mode or when the manager cannot be asked. */
export async function mcpToolsForRun(project: string, mode: PermMode): Promise<McpBindings> {
  if (mode === "plan") return { ...noTools };
  const overview = await ensureProject(project, mcpWaits.turnMs);
  if (!overview) return { ...noTools };
  // The lists of the servers that may offer tools, each whole as the turn starts.
  const servers = overview.servers.filter((server) => usable(serverHead(server)));
  const lists = await Promise.all(servers.map((server) => toolListOf(project, text(ownMember(server, "key"))).catch(() => null)));
  return mcpBindings(
    servers.map((server, at) => serverView(server, lists[at]?.tools ?? [])),
    builtinToolNames,
  );
}

// Panel actions: each answers null, or the text of its failure.

/**
 * The text to show for an MCP error: its code's text with the detail, else the
 * generic text. The detail (a server's message, a name or value of a project
 * file) shows on one line with its hidden characters as marks.
 */
export function mcpErrorText(error: unknown): string {
  const { code, detail: raw } = splitRefusal(error);
  const detail = revealedString(raw);
  const key = `mcp.errors.${code}`;
  if (t(key) !== key) return t(key, { detail });
  return t("mcp.errors.generic", { detail: detail.length > 0 ? detail : code });
}

async function action(steps: () => Promise<unknown>, toast?: () => string): Promise<string | null> {
  try {
    await steps();
  } catch (error) {
    return mcpErrorText(error);
  }
  await refreshOverview();
  if (toast) showToast("success", toast());
  return null;
}

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export const mcpPanel = {
  save: (server: JsonObject, secrets: Record<string, string>, editing: string | null) =>
    action(
      async () => {
        await McpApi.userSave(server, secrets, editing);
        await ensureServers(mcpWaits.panelMs);
      },
      () => t("mcp.form.saved", { name: text(ownMember(server, "name")) }),
    ),
  remove: (name: string) => action(() => McpApi.userRemove(name), () => t("mcp.removed", { name })),
  setEnabled: (key: string, enabled: boolean) =>
    action(async () => {
      await McpApi.setEnabled(openProjectKey(), key, enabled);
      if (enabled) await ensureServers(mcpWaits.panelMs);
    }),
  setToolEnabled: (key: string, tool: string, enabled: boolean) =>
    action(() => McpApi.setToolEnabled(openProjectKey(), key, tool, enabled)),
  restart: (key: string) =>
    action(async () => {
      await McpApi.restart(openProjectKey(), key);
      await pause(mcpWaits.restartPauseMs);
      await ensureServers(mcpWaits.panelMs);
    }),
  /** Accepts exactly the tools shown (name → hash); a list that changed since then is refused ("tools_changed"). */
  acceptTools: (key: string, shown: Record<string, string>) => action(() => McpApi.toolsAccept(openProjectKey(), key, shown)),
  setSecret: (key: string, name: string, value: string) =>
    action(
      async () => {
        await McpApi.secretSet(openProjectKey(), key, name, value);
        await ensureServers(mcpWaits.panelMs);
      },
      () => t("mcp.valueSaved", { key: name }),
    ),
  async review(name: string, hash: string, approve: boolean): Promise<string | null> {
    const project = openProjectKey();
    if (project === null) return "no project";
    return action(
      async () => {
        await McpApi.review(project, name, hash, approve);
        if (approve) await ensureServers(mcpWaits.panelMs);
      },
      () => t(approve ? "mcp.reviewDialog.approved" : "mcp.reviewDialog.declined", { name }),
    );
  },
};

// What the panels show.

export interface McpSummary {
  connected: number;
  review: number;
  error: number;
  tools: number;
}

function waitsForReview(server: Pick<McpServerView, "scope" | "review">): boolean {
  return server.scope === "project" && (server.review === "needs_review" || server.review === "changed");
}

export function mcpSummary(overview: McpState): McpSummary {
  const summary: McpSummary = { connected: 0, review: 0, error: 0, tools: 0 };
  for (const record of overview.servers) {
    const server = serverHead(record);
    if (waitsForReview(server)) summary.review += 1;
    else if (server.enabled && server.status === "error") summary.error += 1;
    else if (usable(server)) {
      summary.connected += 1;
      summary.tools += toolCountsOf(record).offered;
    }
  }
  return summary;
}

/** The project servers waiting for review, in overview order. */
export function serversWaitingForReview(overview: McpState): JsonObject[] {
  return overview.servers.filter((server) => waitsForReview(serverHead(server)));
}

function sameJson(a: JsonValue | undefined, b: JsonValue | undefined): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

/**
 * The fields of a changed project server's transport that differ from the
 * approved one, the environment or headers also when only a value written in
 * the project file changed. When nothing shown differs, the change lies in
 * values the overview does not carry: the environment (stdio) or headers (http).
 */
export function changedFields(previous: unknown, current: unknown): string[] {
  if (!isJsonObject(previous)) return [];
  const now = isJsonObject(current) ? current : {};
  const kind = ownMember(previous, "kind");
  if (kind !== ownMember(now, "kind")) return ["kind"];
  const differs = (member: string): boolean => !sameJson(ownMember(previous, member), ownMember(now, member));
  const fields: string[] = [];
  if (kind === "stdio") {
    if (differs("command")) fields.push("command");
    if (differs("args")) fields.push("args");
    if (differs("envKeys") || differs("env")) fields.push("env");
    return fields.length > 0 ? fields : ["env"];
  }
  if (differs("url")) fields.push("url");
  if (differs("headerKeys") || differs("headers")) fields.push("headers");
  return fields.length > 0 ? fields : ["headers"];
}
