// Rewinding the files changed since a turn: the files and what they go back
// to, then the restore.

import { useMemo, useState } from "react";
import { useStore } from "zustand";

import { filesToRewind, rewind } from "../../engine/run/rewind";
import { appStore, type Dialog } from "../../engine/store";
import { shownPathOf } from "../../engine/turn";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { IconUndo, IconWarning } from "../components/icons";
import { Modal, ModalButtons } from "../components/Modal";

const close = () => openDialog(null);

/**
 * At a rewind's end: closes the dialog of its turn, shown still or again (what it lists has changed), and no other
 * the user opened meanwhile.
 */
function closeRewindOf(turnIndex: number): void {
  const shown = appStore.getState().dialog;
  if (shown?.kind === "rewind" && shown["turnIndex"] === turnIndex) close();
}

export function RewindDialog(dialog: Dialog) {
  const t = useT();
  const turnIndex = dialog["turnIndex"] as number;
  const turns = useStore(appStore, (state) => state.session.turns);
  const exists = Number.isInteger(turnIndex) && turnIndex >= 0 && turnIndex < turns.length;
  const files = useMemo(() => (exists ? filesToRewind(turns, turnIndex) : []), [exists, turns, turnIndex]);
  const [busy, setBusy] = useState(false);
  // A rewind still running (its dialog closed meanwhile) finishes before another starts.
  const rewinding = useStore(appStore, (state) => state.rewinding);
  if (!exists) return null;
  // Under way, the rewind goes on whether the dialog stays or not: it closes, and cancels nothing.
  const underWay = busy || rewinding;

  return (
    <Modal
      title={t("turn.rewindTitle")}
      onClose={close}
      dataAttr="rewind"
      footer={
        <ModalButtons
          cancelLabel={t(underWay ? "common.close" : "common.cancel")}
          onCancel={close}
          confirmLabel={t("turn.rewind")}
          confirmAction="confirm-rewind"
          icon={<IconUndo className="h-3.5 w-3.5" />}
          busy={underWay}
          onConfirm={async () => {
            setBusy(true);
            await rewind(turnIndex);
            closeRewindOf(turnIndex);
          }}
        />
      }
    >
      <p className="text-[13.5px] leading-relaxed text-muted">{t("turn.rewindBody")}</p>
      <ul data-rewind-files="" className="selectable mt-2 space-y-0.5 rounded-lg border border-line bg-code px-3 py-2 font-mono text-[12.5px]">
        {files.map((file) => (
          <li key={file.path} data-rewind-file={file.path} className="flex items-baseline gap-2 [overflow-wrap:anywhere]">
            <span className="min-w-0 text-fg">{shownPathOf(file)}</span>
            {file.before === null ? (
              <span data-deleted="" className="shrink-0 rounded bg-danger-soft px-1.5 font-sans text-[11px] font-medium text-danger">
                {t("turn.deleted")}
              </span>
            ) : null}
          </li>
        ))}
      </ul>
      <p className="mt-3 flex items-start gap-2 text-[12.5px] leading-relaxed text-muted">
        <IconWarning className="mt-0.5 h-4 w-4 shrink-0 text-warning" />
        {t("turn.rewindNote")}
      </p>
    </Modal>
  );
}
