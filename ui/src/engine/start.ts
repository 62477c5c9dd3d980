// The engine's start, once per page: the stored settings, allow rules,
// machine and shell facts, the last project, the stored sign-in, and then the
// desktop shell's events. Every failure is absorbed: a garbled or missing
// answer reads as null and its default is used.

import { tellUnreadSettings, watchStoredDocuments } from "./persistence/damagedDocuments";
import { randomId } from "./ids";
import { isJsonObject } from "./json";
import { allowlistsOf } from "./permissions";
import { keepPlace, reopenPlace, tellCutRestore } from "./pagePlace";
import { openProject } from "./projects";
import { newSessionDocument } from "./persistence/sessionDocument";
import { hearListRebuilds } from "./persistence/sessions";
import { storedDocuments } from "./persistence/readGuard";
import { readSettings } from "./persistence/settingsDocument";
import { startShellListeners } from "./shellEvents";
import { installShellRoutes } from "./shellRoutes";
import { readServerInfo, resumeSignIn } from "./signIn";
import { appStore } from "./store";
import { applyLanguage, applyTheme, browserLanguages, followSystemTheme } from "./theme";
import { revealWindow } from "./window";
import { ServiceApi, ShellApi, StoreApi, SystemApi } from "./wrappers";

/** The call's answer; null when it fails. */
function orNull(call: () => Promise<unknown>): Promise<unknown> {
  return Promise.resolve()
    .then(call)
    .catch(() => null);
}

let starting: Promise<void> | null = null;

/** Installs the shell's handlers and starts the engine; later calls answer the first start. */
export function start(): Promise<void> {
  starting ??= (() => {
    installShellRoutes();
    return startEngine();
  })();
  return starting;
}

/** The start's steps, in order (`start` runs them once per page). */
export async function startEngine(): Promise<void> {
  watchStoredDocuments();
  const [stored, env, server, allow, shell] = await Promise.all([
    orNull(() => storedDocuments.read("settings", StoreApi.settingsRead)),
    orNull(SystemApi.envInfo),
    orNull(ServiceApi.serverGet),
    orNull(() => storedDocuments.read("allowlist", StoreApi.allowlistRead)),
    orNull(ShellApi.get),
  ]);

  const settings = readSettings(stored, browserLanguages());
  void applyTheme(settings.theme);
  followSystemTheme();
  void applyLanguage(settings.lang);

  appStore.setState({
    settings,
    env: isJsonObject(env) ? env : null,
    server: readServerInfo(server),
    allowlists: allowlistsOf(allow),
    shell: isJsonObject(shell) ? shell : null,
    mode: settings.lastMode,
    permMode: settings.defaultMode,
    session: newSessionDocument(settings.lastMode, randomId()),
  });
  tellUnreadSettings();
  // When the shell cannot say, the native reveal fallback decides.
  if (isJsonObject(shell) && shell["startHidden"] === false) revealWindow();

  if (settings.lastProjectPath !== null) await openProject(settings.lastProjectPath, true);
  let hasToken = false;
  try {
    hasToken = (await ServiceApi.hasToken()) === true;
  } catch {
    hasToken = false;
  }
  // Heard before the first list, which may be the one that tells a rebuild.
  await hearListRebuilds();
  if (hasToken) await resumeSignIn();
  // Loaded again after its process ended: the session that was shown, shown again.
  if (hasToken) await reopenPlace();
  keepPlace();

  appStore.setState({ booted: true });
  void startShellListeners();
  void tellCutRestore();
}
