// Renaming and deleting a stored session, opened from its entry in the
// session list. The engine tells a refusal of the store; the dialogs close.

import { useEffect, useId, useState } from "react";

import { deleteSession, renameSession } from "../../engine/persistence/sessions";
import type { Dialog } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { TextField } from "../components/fields";
import { ConfirmDialog, Modal, ModalButtons } from "../components/Modal";

/** The longest session title. */
export const MAX_TITLE_CHARS = 200;

const close = () => openDialog(null);

/** A text member of the dialog's descriptor; empty when it is not a text. */
function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function RenameSessionDialog(dialog: Dialog) {
  const t = useT();
  const id = textOf(dialog["id"]);
  const [value, setValue] = useState(() => textOf(dialog["title"]));
  const [busy, setBusy] = useState(false);
  const fieldId = useId();
  const blank = value.trim().length === 0;

  // The dialog's frame focuses the field; its whole text is selected.
  useEffect(() => (document.getElementById(fieldId) as HTMLInputElement | null)?.select(), [fieldId]);

  const save = async () => {
    if (blank || busy) return;
    setBusy(true);
    await renameSession(id, value);
    close();
  };

  return (
    <Modal
      title={t("common.rename")}
      onClose={close}
      dataAttr="rename"
      footer={
        <ModalButtons
          cancelLabel={t("common.cancel")}
          onCancel={close}
          confirmLabel={t("common.save")}
          confirmAction="save-rename"
          busy={busy}
          disabled={blank}
          onConfirm={() => void save()}
        />
      }
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <TextField id={fieldId} value={value} maxLength={MAX_TITLE_CHARS} onChange={(event) => setValue(event.target.value)} />
      </form>
    </Modal>
  );
}

export function DeleteSessionDialog(dialog: Dialog) {
  const t = useT();
  const id = textOf(dialog["id"]);
  const title = textOf(dialog["title"]);
  const [busy, setBusy] = useState(false);
  return (
    <ConfirmDialog
      title={t("common.delete")}
      body={t("sidebar.deleteConfirm", { title: title.length > 0 ? title : "…" })}
      confirmLabel={t("common.delete")}
      cancelLabel={t("common.cancel")}
      dataAttr="delete"
      confirmAction="confirm-delete"
      busy={busy}
      onClose={close}
      onConfirm={async () => {
        setBusy(true);
        await deleteSession(id);
        close();
      }}
    />
  );
}
