// Changing the settings in force: merge, apply theme and language to the page
// and the desktop, store the whole document, and tell the service the
// account's language. A refused store keeps the settings in force for the
// running page and says why; the next store that works keeps them all.

import { AccountApi } from "./account";
import type { JsonValue } from "./json";
import { storedDocuments } from "./persistence/readGuard";
import { toldRefusals, unreadCause } from "./persistence/saving";
import { readSettings, type SettingsDocument } from "./persistence/settingsDocument";
import { appStore } from "./store";
import { applyLanguage, applyTheme, browserLanguages } from "./theme";
import { StoreApi } from "./wrappers";

function ignore(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

/** Stores the settings, unless they could not be read: then the stored ones come into force instead. */
function writeSettings(settings: SettingsDocument): Promise<unknown> {
  return storedDocuments.write(
    "settings",
    StoreApi.settingsRead,
    (stored) => appStore.setState({ settings: readSettings(stored, browserLanguages()) }),
    () => StoreApi.settingsWrite(settings as unknown as JsonValue),
  );
}

const settingsRefusals = toldRefusals("toast.settingsSaveFailed");

/**
 * Stores the whole document; a refusal shows its cause and the data folder.
 * One that is the file's read failing again is not shown: the start told it
 * once, with the way out.
 */
function storeSettings(settings: SettingsDocument): Promise<void> {
  const written = writeSettings(settings).catch((error: unknown) => {
    if (unreadCause(error) === null || storedDocuments.failure("settings") === null) throw error;
  });
  return settingsRefusals(written);
}

/**
 * Merges the patch into the settings in force and stores the whole document.
 * A language in the patch counts as the user's choice, even the one already
 * shown. Failures of the desktop and the service are ignored, and a refused
 * store is told: the settings stay in force for the running page. Resolves
 * when every call has answered.
 */
export function changeSettings(patch: Partial<SettingsDocument>): Promise<void> {
  const state = appStore.getState();
  const settings: SettingsDocument = { ...state.settings, ...patch };
  if (typeof patch.lang === "string" && patch.lang.length > 0) settings.langExplicit = true;
  appStore.setState({ settings });

  const calls: Promise<void>[] = [];
  if (patch.theme !== undefined) calls.push(applyTheme(patch.theme));
  if (patch.lang !== undefined) calls.push(applyLanguage(patch.lang));
  calls.push(storeSettings(settings));
  if (patch.lang !== undefined && state.authed) calls.push(ignore(AccountApi.setLocale(patch.lang)));
  return Promise.all(calls).then(() => undefined);
}
