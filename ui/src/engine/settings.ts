// Changing the settings in force: merge, apply to the page and the desktop,
// store the whole document, and tell the service the account's language.

import { AccountApi } from "./account";
import type { JsonValue } from "./json";
import type { SettingsDocument, Theme } from "./settingsDocument";
import { appStore } from "./store";
import { ShellApi, StoreApi, SystemApi } from "./wrappers";

/**
 * How a theme and a language reach the page. The screens may install their
 * own (a theme that follows the system's colour scheme, for one).
 */
export const pageEffects = {
  applyTheme(theme: Theme): void {
    const root = globalThis.document?.documentElement;
    if (!root) return;
    if (theme === "system") root.removeAttribute("data-theme");
    else root.setAttribute("data-theme", theme);
  },
  setDocumentLang(lang: string): void {
    const root = globalThis.document?.documentElement;
    if (root) root.lang = lang;
  },
};

function ignore(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Merges the patch into the settings in force and stores the whole document.
 * Failures of the desktop, the store and the service are ignored: the settings
 * stay in force for the running page. Resolves when every call has answered.
 */
export function changeSettings(patch: Partial<SettingsDocument>): Promise<void> {
  const state = appStore.getState();
  const settings: SettingsDocument = { ...state.settings, ...patch };
  if (typeof patch.lang === "string" && patch.lang.length > 0) settings.langExplicit = true;
  appStore.setState({ settings });

  const calls: Promise<void>[] = [];
  if (patch.theme !== undefined) {
    pageEffects.applyTheme(patch.theme);
    calls.push(ignore(SystemApi.setNativeTheme(patch.theme)));
  }
  if (patch.lang !== undefined) {
    pageEffects.setDocumentLang(patch.lang);
    calls.push(ignore(ShellApi.setLang(patch.lang)));
  }
  calls.push(ignore(StoreApi.settingsWrite(settings as unknown as JsonValue)));
  if (patch.lang !== undefined && state.authed) calls.push(ignore(AccountApi.setLocale(patch.lang)));
  return Promise.all(calls).then(() => undefined);
}
