// The page's preferences as stored in `settings.json`, and how a stored value
// is read back: every member is checked, anything unusable takes its default.

import { pickLanguage } from "../../i18n/format";
import type { Lang } from "../../i18n/types";
import { isJsonObject, ownMember } from "../json";

export type { Lang } from "../../i18n/types";

export type Mode = "chat" | "code";
export type PermMode = "ask" | "acceptEdits" | "plan";
export type Theme = "dark" | "light" | "system";

export interface RecentProject {
  path: string;
  name: string;
  lastOpened: number;
}

export interface SettingsDocument {
  lang: Lang;
  langExplicit: boolean;
  theme: Theme;
  defaultMode: PermMode;
  showThinking: boolean;
  recentProjects: RecentProject[];
  lastMode: Mode;
  lastProjectPath: string | null;
  sidebarCollapsed: boolean;
  panelOpen: boolean;
  lastUserId: string | null;
  updateCheckedAt: number | null;
  localNoticeDismissed: boolean;
}

/** Recent projects kept when the settings are read. */
export const maxRecentProjectsRead = 12;

/** The language the platform prefers: "tr" for Turkish, else "en". */
export function platformLanguage(preferred: readonly string[] | undefined = globalThis.navigator?.languages): Lang {
  const language = globalThis.navigator?.language;
  return pickLanguage(preferred && preferred.length > 0 ? preferred : language ? [language] : []);
}

export function defaultSettings(preferred?: readonly string[]): SettingsDocument {
  return {
    lang: platformLanguage(preferred),
    langExplicit: false,
    theme: "dark",
    defaultMode: "ask",
    showThinking: true,
    recentProjects: [],
    lastMode: "code",
    lastProjectPath: null,
    sidebarCollapsed: false,
    panelOpen: true,
    lastUserId: null,
    updateCheckedAt: null,
    localNoticeDismissed: false,
  };
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value);
}

function readRecentProjects(value: unknown[]): RecentProject[] {
  const projects: RecentProject[] = [];
  for (const entry of value) {
    if (!isJsonObject(entry)) continue;
    const path = ownMember(entry, "path");
    if (typeof path !== "string") continue;
    const name = ownMember(entry, "name");
    const lastOpened = Number(ownMember(entry, "lastOpened"));
    projects.push({
      path,
      name: name === undefined || name === null ? path : String(name),
      lastOpened: Number.isNaN(lastOpened) ? 0 : lastOpened,
    });
    if (projects.length === maxRecentProjectsRead) break;
  }
  return projects;
}

/** The settings in force for a stored value (any JSON, or null when there is none). */
export function readSettings(value: unknown, preferred?: readonly string[]): SettingsDocument {
  const settings = defaultSettings(preferred);
  if (!isJsonObject(value)) return settings;
  const member = (name: keyof SettingsDocument): unknown => ownMember(value, name);
  const flag = (name: keyof SettingsDocument, fallback: boolean): boolean => {
    const stored = member(name);
    return typeof stored === "boolean" ? stored : fallback;
  };

  if (member("langExplicit") === true) {
    settings.langExplicit = true;
    const lang = member("lang");
    if (oneOf(lang, ["en", "tr"] as const)) settings.lang = lang;
  }
  const theme = member("theme");
  if (oneOf(theme, ["dark", "light", "system"] as const)) settings.theme = theme;
  const defaultMode = member("defaultMode");
  if (oneOf(defaultMode, ["ask", "acceptEdits", "plan"] as const)) settings.defaultMode = defaultMode;
  settings.showThinking = flag("showThinking", settings.showThinking);
  const recent = member("recentProjects");
  if (Array.isArray(recent)) settings.recentProjects = readRecentProjects(recent);
  const lastMode = member("lastMode");
  if (oneOf(lastMode, ["chat", "code"] as const)) settings.lastMode = lastMode;
  const lastProjectPath = member("lastProjectPath");
  if (typeof lastProjectPath === "string") settings.lastProjectPath = lastProjectPath;
  settings.sidebarCollapsed = flag("sidebarCollapsed", settings.sidebarCollapsed);
  settings.panelOpen = flag("panelOpen", settings.panelOpen);
  const lastUserId = member("lastUserId");
  if (typeof lastUserId === "string") settings.lastUserId = lastUserId;
  const checkedAt = member("updateCheckedAt");
  if (typeof checkedAt === "number" && Number.isFinite(checkedAt) && checkedAt > 0) settings.updateCheckedAt = checkedAt;
  settings.localNoticeDismissed = flag("localNoticeDismissed", settings.localNoticeDismissed);
  return settings;
}
