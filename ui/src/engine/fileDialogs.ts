// What the system's file dialogs say: the page's title for the action and
// the labels of their two buttons, in the user's language.

import type { DialogTexts } from "./wrappers";
import { t } from "../i18n";

/** A dialog that saves a file, titled `title`. */
export function saveDialog(title: string): DialogTexts {
  return { title, accept: t("common.save"), cancel: t("common.cancel") };
}

/** A dialog that opens a file, titled `title`. */
export function openFileDialog(title: string): DialogTexts {
  return { title, accept: t("dialog.open"), cancel: t("common.cancel") };
}

/** A dialog that picks a folder, titled `title`. */
export function folderDialog(title: string): DialogTexts {
  return { title, accept: t("dialog.choose"), cancel: t("common.cancel") };
}
