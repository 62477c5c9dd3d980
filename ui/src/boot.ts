import { hasHost, invoke } from "./engine/ipc";
import { appStore, type SettingsDocument, type Theme } from "./engine/store";
import { applyLanguage, applyTheme, browserLanguages, followSystemTheme } from "./engine/theme";
import { revealWindow } from "./engine/window";
import { pickLanguage } from "./i18n/format";

export type BootOutcome = { ok: boolean };

let boot: Promise<BootOutcome> | null = null;

const themes: readonly Theme[] = ["dark", "light", "system"];

/**
 * The theme and language of a stored settings document: an unknown theme is
 * the default, and a language the user never chose follows the system's.
 */
export function appearanceOf(stored: unknown, languages: readonly string[]): Pick<SettingsDocument, "theme" | "lang" | "langExplicit"> {
  const doc = stored !== null && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  const theme = themes.includes(doc.theme as Theme) ? (doc.theme as Theme) : "dark";
  if (doc.langExplicit === true && (doc.lang === "tr" || doc.lang === "en")) return { theme, lang: doc.lang, langExplicit: true };
  return { theme, lang: pickLanguage(languages), langExplicit: false };
}

/**
 * The page's start through its command layer: reads the settings, applies
 * theme and language, and shows the window unless the program was started
 * hidden. Runs once however often it is called (strict mode mounts twice).
 * The agent engine's full start replaces this step.
 */
export function bootApp(): Promise<BootOutcome> {
  boot ??= (async () => {
    if (!hasHost()) return { ok: false };
    // Both reads at once: the window is shown as soon as the theme is applied.
    const shellSettings = invoke<{ startHidden?: unknown } | null>("shell_settings_get").catch(() => null);
    let stored: unknown;
    try {
      stored = await invoke("settings_read");
    } catch {
      return { ok: false };
    }
    const appearance = appearanceOf(stored, browserLanguages());
    appStore.setState((state) => ({ settings: { ...state.settings, ...appearance } }));
    applyTheme(appearance.theme);
    followSystemTheme();
    applyLanguage(appearance.lang);
    const shell = await shellSettings;
    // When the shell cannot say, the native reveal fallback decides.
    if (shell && shell.startHidden === false) revealWindow();
    appStore.setState({ booted: true });
    return { ok: true };
  })();
  return boot;
}
