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

/** The tool views of each tool list the overview holds: a list that stays the same keeps its views. */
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

/** A server of the overview as the engine reads it; a mistyped member reads as its empty value. */
export function serverView(server: JsonObject): McpServerView {
  const tools = ownMember(server, "tools");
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

function openProjectKey(): string | null {
  return appStore.getState().project?.key ?? null;
}

/** The tools of server `key` as the stored overview shows them: name → hash (none for a server it lacks). */
export function shownTools(key: string): Record<string, string> {
  const server = appStore.getState().mcp.servers.find((item) => ownMember(item, "key") === key);
  if (!server) return {};
  return Object.fromEntries(serverView(server).tools.map((tool) => [tool.name, tool.hash ?? ""]));
}

/** Stores an overview that belongs to the project still open. */
function storeFor(project: string | null, overview: McpState): void {
  if (openProjectKey() === project) appStore.setState({ mcp: overview });
}

/** The tool lists `held` holds: server key → the rev they came with. */
function knownTools(held: McpState): Record<string, string> {
  const known: Record<string, string> = {};
  for (const server of held.servers) {
    const key = ownMember(server, "key");
    const rev = ownMember(server, "toolsRev");
    if (typeof key === "string" && typeof rev === "string" && Array.isArray(ownMember(server, "tools"))) known[key] = rev;
  }
  return known;
}

function sameRecord(a: JsonObject, b: JsonObject): boolean {
  const names = Object.keys(a);
  if (names.length !== Object.keys(b).length) return false;
  return names.every((name) =>
    name === "tools" ? ownMember(a, name) === ownMember(b, name) : JSON.stringify(ownMember(a, name)) === JSON.stringify(ownMember(b, name) ?? null),
  );
}

/**
 * An answer with the tool lists it left out (`tools` null: the one held is
 * still the same) taken from `held`, the overview its question named them
 * from. A list held and sent again the same keeps the held one, and a server
 * whose every member is the same keeps its held record, so nothing drawn or
 * made of them is made again. Null when a list left out is not held.
 */
function mergedOverview(answer: McpState, held: McpState): McpState | null {
  const heldServers = new Map(held.servers.map((server) => [ownMember(server, "key"), server]));
  const servers: JsonObject[] = [];
  for (const server of answer.servers) {
    const before = heldServers.get(ownMember(server, "key"));
    const heldTools = before && ownMember(before, "toolsRev") === ownMember(server, "toolsRev") ? ownMember(before, "tools") : undefined;
    let tools = ownMember(server, "tools");
    // The same rev is the same list: names, fingerprints of descriptions and schemas, states and switches.
    if (Array.isArray(heldTools)) tools = heldTools;
    if (tools === null) return null;
    const merged: JsonObject = { ...server };
    Object.defineProperty(merged, "tools", { value: tools, enumerable: true, writable: true, configurable: true });
    servers.push(before && sameRecord(before, merged) ? before : merged);
  }
  return { ...answer, servers };
}

/**
 * Asks for the overview naming the tool lists the stored one holds (for this
 * project), and stores the answer with those lists in place; asks once more
 * naming none when a list left out is no longer held.
 */
async function asked(project: string | null, ask: (known: Record<string, string>) => Promise<JsonValue>): Promise<McpState | null> {
  const held = openProjectKey() === project ? appStore.getState().mcp : emptyOverview();
  let overview: McpState | null;
  try {
    const answer = readOverview(await ask(knownTools(held)));
    overview = answer && mergedOverview(answer, held);
    if (answer && !overview) {
      const whole = readOverview(await ask({}));
      overview = whole && mergedOverview(whole, emptyOverview());
    }
  } catch {
    return null;
  }
  if (overview) storeFor(project, overview);
  return overview;
}

/** `mcp_overview` for the open project; stored while that project is open. Null on failure. */
export function refreshOverview(): Promise<McpState | null> {
  const project = openProjectKey();
  return asked(project, (known) => McpApi.overview(project, known));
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
  return asked(project, (known) => McpApi.ensure(project, waitMs, known));
}

/** `mcp_ensure` for a project that may no longer be the open one (stored only while it is). */
export function ensureProject(project: string, waitMs: number): Promise<McpState | null> {
  return asked(project, (known) => McpApi.ensure(project, waitMs, known));
}

const noTools: McpBindings = { bindings: [], total: 0, omitted: 0, changed: 0 };

/** The MCP tools of a code turn: none in "plan" mode or when the manager cannot be asked. */
export async function mcpToolsForRun(project: string, mode: PermMode): Promise<McpBindings> {
  if (mode === "plan") return { ...noTools };
  const overview = await ensureProject(project, mcpWaits.turnMs);
  if (!overview) return { ...noTools };
  return mcpBindings(overview.servers.map(serverView), builtinToolNames);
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
  /** Accepts exactly the tools the overview showed; a list that changed since then is refused ("tools_changed"). */
  acceptTools: (key: string) => action(() => McpApi.toolsAccept(openProjectKey(), key, shownTools(key))),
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
  for (const server of overview.servers.map(serverView)) {
    if (waitsForReview(server)) summary.review += 1;
    else if (server.enabled && server.status === "error") summary.error += 1;
    else if (usable(server)) {
      summary.connected += 1;
      summary.tools += server.tools.filter((tool) => tool.enabled && tool.state === "ok").length;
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
