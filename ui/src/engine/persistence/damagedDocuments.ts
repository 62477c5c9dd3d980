// The page's stored documents that cannot be read (they do not parse, are
// too large, or the system refuses them), and putting one aside by the
// user's choice: the store renames the file ("<name>.invalid-<time>",
// nothing is deleted), so that it reads as absent and takes changes again.
// What is in force on the page stays (the defaults, where the file could not
// be read at start), and the next change stores it. (The MCP servers' file
// and the desktop settings are put aside by their own modules.)

import { storedDocuments } from "./readGuard";
import { readFailureCause } from "./saving";
import { appStore } from "../store";
import { closeToast, showNotice, showToast } from "../toasts";
import { asideName, StoreApi } from "../wrappers";
import { t } from "../../i18n";

/** Keeps the page's stored documents whose last read failed in the store, for the screens. */
export function watchStoredDocuments(): void {
  storedDocuments.watch((failed) =>
    appStore.setState({ unreadDocuments: failed.map(({ name, error }) => ({ name, cause: readFailureCause(error) })) }),
  );
}

/** Puts one of the page's stored documents ("settings", "allowlist", "local:<key>") aside, then reads it again. */
export async function setDocumentAside(name: string): Promise<string | null> {
  const key = name.startsWith("local:") ? name.slice("local:".length) : null;
  const aside = asideName(
    key === null ? await StoreApi.setAside(name === "settings" ? "settings" : "allowlist") : await StoreApi.setAside("local", key),
  );
  const read = key !== null ? () => StoreApi.localRead(key) : name === "settings" ? StoreApi.settingsRead : StoreApi.allowlistRead;
  // Read again (absent now) so that changes are stored; the value in force stays.
  await storedDocuments.read(name, read).catch(() => null);
  return aside;
}

/**
 * Puts a document aside by the user's choice and says where it went (`done`
 * fills in the new name), that it reads again and so was kept, or why it
 * could not be moved.
 */
export async function setAsideTold(setAside: () => Promise<string | null>, done = "store.setAsideDone"): Promise<void> {
  try {
    const aside = await setAside();
    showToast("success", aside === null ? t("store.readsAgain") : t(done, { path: aside }));
  } catch (error) {
    showToast("error", t("store.setAsideFailed", { cause: readFailureCause(error) }));
  }
}

/**
 * Tells once, at the start, that the settings file could not be read: the
 * file and why, that the defaults are in force and are not saved, and the
 * way out, putting it aside, in the message itself. The message stays until
 * closed or its choice is taken, as it may come before the page is drawn.
 */
export function tellUnreadSettings(): void {
  const failure = storedDocuments.failure("settings");
  if (failure === null) return;
  const id = showNotice("error", t("toast.settingsUnread", { cause: readFailureCause(failure) }), {}, {
    label: t("toast.settingsPutAside"),
    run: () => {
      closeToast(id);
      void setAsideTold(() => setDocumentAside("settings"), "toast.settingsSetAside");
    },
  });
}
