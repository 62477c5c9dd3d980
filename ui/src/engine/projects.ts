// Project folders: picking, opening, the recent list, refreshing the open
// project and its instructions, and its file list, fetched at most every
// 20 s unless something changed the files.

import { folderDialog } from "./fileDialogs";
import { randomId } from "./ids";
import { isJsonObject, type JsonValue } from "./json";
import { ensureProject } from "./mcpActions";
import { displaySession, listSessions } from "./persistence/sessions";
import { newSessionDocument } from "./persistence/sessionDocument";
import { changeSettings } from "./settings";
import type { RecentProject } from "./persistence/settingsDocument";
import { appStore, type ProjectInfo } from "./store";
import { showToast } from "./toasts";
import { ProjectApi } from "./wrappers";
import { t } from "../i18n";

export const maxRecentProjects = 10;
export const fileListMaxAgeMs = 20_000;

/** When the file list was last fetched; 0 forces the next fetch. */
let fileListFetchedAt = 0;

export function markFileListStale(): void {
  fileListFetchedAt = 0;
}

/** An answer of `project_open` or `project_refresh`; null unless it describes a project. */
export function readProjectInfo(value: unknown): ProjectInfo | null {
  if (!isJsonObject(value)) return null;
  const { key, name, path, branch, hasInstructions } = value;
  if (typeof key !== "string" || typeof path !== "string") return null;
  return {
    key,
    name: typeof name === "string" ? name : path,
    path,
    branch: typeof branch === "string" ? branch : null,
    hasInstructions: hasInstructions === true,
  };
}

async function instructionsText(): Promise<string | null> {
  try {
    const text = await ProjectApi.instructions();
    return typeof text === "string" ? text : null;
  } catch {
    return null;
  }
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

/**
 * The recent projects with `opened` first: earlier entries of another path
 * follow, at most ten in all. Paths are told apart exactly: on Linux two
 * folders whose names differ only in case are two folders.
 */
export function withRecent(recent: readonly RecentProject[], opened: RecentProject): RecentProject[] {
  return [opened, ...recent.filter((entry) => entry.path !== opened.path)].slice(0, maxRecentProjects);
}

/** Opens a project folder; `quiet` (at start) forgets a folder that fails instead of telling the user. */
export async function openProject(path: string, quiet: boolean): Promise<void> {
  let project: ProjectInfo | null;
  try {
    project = readProjectInfo(await ProjectApi.open(path));
    if (!project) throw new Error("not a project");
  } catch (error) {
    if (quiet) await changeSettings({ lastProjectPath: null });
    else showToast("error", t("toast.projectOpenFailed", { e: failureText(error) }));
    return;
  }
  const instructions = await instructionsText();
  const recentProjects = withRecent(appStore.getState().settings.recentProjects, {
    path: project.path,
    name: project.name,
    lastOpened: Date.now(),
  });
  appStore.setState({ project, instructions, files: [] });
  markFileListStale();
  void changeSettings({ recentProjects, lastProjectPath: project.path });

  if (appStore.getState().mode === "code") {
    displaySession(newSessionDocument("code", randomId()));
    appStore.setState({ searchHits: null });
    await listSessions();
  }
  await loadFileList(false);
  void ensureProject(project.key, 0);
}

/** Asks for a folder and opens it. */
export async function pickProject(): Promise<void> {
  let chosen: JsonValue = null;
  try {
    chosen = await ProjectApi.pick(folderDialog(t("dialog.projectFolder")));
  } catch {
    chosen = null;
  }
  if (typeof chosen === "string" && chosen.length > 0) await openProject(chosen, false);
}

/** The recent list without the entries of exactly that path. */
export function forgetRecentProject(path: string): Promise<void> {
  const recent = appStore.getState().settings.recentProjects;
  return changeSettings({ recentProjects: recent.filter((entry) => entry.path !== path) });
}

/** Reads the open project and its instructions again; a failed refresh changes nothing. */
export async function refreshProject(): Promise<void> {
  const open = appStore.getState().project;
  if (!open) return;
  let project: ProjectInfo | null;
  try {
    project = readProjectInfo(await ProjectApi.refresh());
  } catch {
    return;
  }
  const instructions = await instructionsText();
  if (project && appStore.getState().project?.key === open.key) appStore.setState({ project, instructions });
}

/** Fetches the file list when forced, when it is empty, or when the last fetch is 20 s old. */
export async function loadFileList(force: boolean): Promise<void> {
  const state = appStore.getState();
  const project = state.project;
  if (!project) return;
  const now = Date.now();
  if (!force && state.files.length > 0 && now - fileListFetchedAt < fileListMaxAgeMs) return;
  fileListFetchedAt = now;
  let answer: JsonValue;
  try {
    answer = await ProjectApi.files();
  } catch {
    return;
  }
  if (!Array.isArray(answer) || appStore.getState().project?.key !== project.key) return;
  appStore.setState({ files: answer.filter((entry): entry is string => typeof entry === "string") });
}
