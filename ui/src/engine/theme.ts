// The colour theme (on the page, the native frame and the window
// background) and the interface language, applied from the settings.

import { SystemApi, ShellApi } from "./wrappers";
import { syncWindowBackground } from "./window";
import { appStore, type AppStore, type Lang, type SettingsDocument, type Theme } from "./store";
import { invoke } from "./ipc";

/** Sets the page's theme attribute, the native frame's theme and the window background. */
export function applyTheme(theme: Theme | string): void {
  if (typeof document !== "undefined") {
    if (theme === "system") document.documentElement.removeAttribute("data-theme");
    else document.documentElement.setAttribute("data-theme", theme);
  }
  SystemApi.setNativeTheme(theme).catch(() => {});
  syncWindowBackground();
}

let following = false;

/** Once per page: while the theme is "system", the window background follows the system's scheme. */
export function followSystemTheme(store: AppStore = appStore): void {
  if (following || typeof window === "undefined" || typeof window.matchMedia !== "function") return;
  following = true;
  window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
    if (store.getState().settings.theme === "system") syncWindowBackground();
  });
}

/** The web view's preferred languages, most preferred first. */
export function browserLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

/** The document's language attribute and the native side's texts follow the language. */
export function applyLanguage(lang: Lang): void {
  if (typeof document !== "undefined") document.documentElement.lang = lang;
  ShellApi.setLang(lang).catch(() => {});
}

/**
 * The theme and language part of a settings change: the store first, then
 * the page, the native side and the stored document (failures ignored). A
 * language set here counts as the user's choice.
 */
export function changeAppearance(patch: { theme?: Theme; lang?: Lang }, store: AppStore = appStore): void {
  const current = store.getState().settings;
  const next: SettingsDocument = { ...current, ...patch, ...(patch.lang ? { langExplicit: true } : {}) };
  store.setState({ settings: next });
  if (patch.theme !== undefined) applyTheme(patch.theme);
  if (patch.lang !== undefined) applyLanguage(patch.lang);
  invoke("settings_write", { value: next }).catch(() => {});
}
