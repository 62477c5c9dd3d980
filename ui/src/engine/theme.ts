// The colour theme (on the page, the native frame and the window
// background) and the interface language (on the page and the native side),
// as the page's start and every settings change apply them.

import { SystemApi, ShellApi } from "./wrappers";
import { syncWindowBackground } from "./window";
import { appStore, type AppStore, type Lang, type Theme } from "./store";

function ignored(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Sets the page's theme attribute, the native frame's theme and the window
 * background. Resolves when the native side has answered; a failure is ignored.
 */
export function applyTheme(theme: Theme | string): Promise<void> {
  if (typeof document !== "undefined") {
    if (theme === "system") document.documentElement.removeAttribute("data-theme");
    else document.documentElement.setAttribute("data-theme", theme);
  }
  const answered = ignored(SystemApi.setNativeTheme(theme));
  syncWindowBackground();
  return answered;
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

/**
 * The document's language attribute and the native side's texts (the tray)
 * follow the language. Resolves when the native side has answered; a failure
 * is ignored.
 */
export function applyLanguage(lang: Lang): Promise<void> {
  if (typeof document !== "undefined") document.documentElement.lang = lang;
  return ignored(ShellApi.setLang(lang));
}
