// The page's stored documents that cannot be read (they do not parse, are
// too large, or the system refuses them), and putting one aside by the
// user's choice: the store renames the file ("<name>.invalid-<time>",
// nothing is deleted), so that it reads as absent and takes changes again.
// What is in force on the page stays (the defaults, where the file could not
// be read at start), and the next change stores it. (The MCP servers' file
// and the desktop settings are put aside by their own modules.)

import { storedDocuments } from "./readGuard";
import { readFailureCause } from "./saving";
import { appStore } from "./store";
import { asideName, StoreApi } from "./wrappers";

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
